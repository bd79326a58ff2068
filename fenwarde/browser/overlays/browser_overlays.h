#pragma once
// Every overlay of the browser over one context, subscribed in the order they must draw: the
// grid (secondary render), the camera field (tertiary), then the stars and, over them, the
// catalogue objects (both on the plain render notification, in this order).
#include "fenwarde/browser/overlays/camera_overlay.h"
#include "fenwarde/browser/overlays/fitser_overlays.h"

namespace fw {

struct BrowserOverlays {
  // `catalogue`: the objects to select from, the built-in catalogue when null.
  explicit BrowserOverlays(OverlayContext& context, const std::vector<NGCEmbellishedCoord>* catalogue = nullptr)
      : grid(context), camera(context), stars(context), dsos(context, catalogue) {
    camera.loadCameras();
  }
  NGCFITSerGrid grid;
  NGCCatalogCamera camera;
  NGCFITSerStars stars;
  NGCFITSerDSOs dsos;
};

}  // namespace fw
