// JPEG 2000 through openjpeg: JP2 files (and bare codestreams) read; JP2 written, reversible
// (lossless) at factor 1, else irreversible at a target PSNR of 20 + 30 x factor dB.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "fenwarde/kit/codecs.h"

namespace fw::codec {
namespace {

// Backs both directions: reading uses data and size, while writing grows *out. position is shared
// by read, write, skip and seek.
struct Memory {
  QByteArray* out = nullptr;  // when writing
  const char* data = nullptr;
  OPJ_UINT64 size = 0;
  OPJ_UINT64 position = 0;
};

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  // Returning (OPJ_SIZE_T)-1 is openjpeg's end-of-stream signal.
  if (m->position >= m->size) return OPJ_SIZE_T(-1);
  n = OPJ_SIZE_T(std::min<OPJ_UINT64>(n, m->size - m->position));
  std::memcpy(buffer, m->data + m->position, n);
  m->position += n;
  return n;
}
OPJ_SIZE_T writeMemory(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  const OPJ_UINT64 end = m->position + n;
  // The buffer grows only when a write extends past its end. After a seek backwards, a write
  // overwrites bytes already in place.
  if (end > OPJ_UINT64(m->out->size())) m->out->resize(qsizetype(end));
  std::memcpy(m->out->data() + m->position, buffer, n);
  m->position = end;
  return n;
}
OPJ_OFF_T skipMemory(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  // When writing, the position is practically unbounded. When reading, it is clamped to the data,
  // and the distance actually moved is returned. For example, skipping 5 from position 10 of 12
  // moves 2.
  const OPJ_UINT64 limit = m->out ? OPJ_UINT64(-1) / 2 : m->size;
  const OPJ_INT64 target = std::clamp<OPJ_INT64>(OPJ_INT64(m->position) + n, 0, OPJ_INT64(limit));
  const OPJ_OFF_T moved = target - OPJ_INT64(m->position);
  m->position = OPJ_UINT64(target);
  if (m->out && m->position > OPJ_UINT64(m->out->size())) m->out->resize(qsizetype(m->position));
  return moved;
}
OPJ_BOOL seekMemory(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  // A negative target always fails, and past the end fails when reading. When writing, the buffer
  // is extended to the new position.
  if (n < 0 || (!m->out && OPJ_UINT64(n) > m->size)) return OPJ_FALSE;
  m->position = OPJ_UINT64(n);
  if (m->out && m->position > OPJ_UINT64(m->out->size())) m->out->resize(qsizetype(m->position));
  return OPJ_TRUE;
}

// Uses a 64 KiB stream buffer and no free function for the user data, so m must outlive the
// stream. Both callers declare it before the Job, so the Job destroys the stream first.
opj_stream_t* memoryStream(Memory& m, bool input) {
  opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(s, &m, nullptr);
  // This is the total input length when reading, and 0 when writing.
  opj_stream_set_user_data_length(s, m.size);
  opj_stream_set_read_function(s, readMemory);
  opj_stream_set_write_function(s, writeMemory);
  opj_stream_set_skip_function(s, skipMemory);
  opj_stream_set_seek_function(s, seekMemory);
  return s;
}

// Keeps only the latest error text, with trailing newlines stripped, for fail to report.
void remember(const char* text, void* user) {
  auto* last = static_cast<std::string*>(user);
  *last = text;
  while (!last->empty() && last->back() == '\n') last->pop_back();
}
void ignore(const char*, void*) {}

// Codec, stream and picture, freed together.
struct Job {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  std::string error;
  explicit Job(opj_codec_t* c) : codec(c) {
    // Code blocks on every core: openjpeg's result does not depend on the thread count.
    if (opj_has_thread_support()) opj_codec_set_threads(codec, int(std::max(1u, std::thread::hardware_concurrency())));
    opj_set_error_handler(codec, remember, &error);
    opj_set_warning_handler(codec, ignore, nullptr);
    opj_set_info_handler(codec, ignore, nullptr);
  }
  // The image and stream are destroyed before the codec they were used with.
  ~Job() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
  // openjpeg's own error text is preferred over the generic one when there is one.
  [[noreturn]] void fail(const char* what) const {
    throw ImageError(std::string("JPEG 2000: ") + (error.empty() ? what : error));
  }
};

}  // namespace

std::shared_ptr<BitmapRep> decodeJp2(QByteArrayView bytes) {
  // A bare codestream begins with the SOC marker FF 4F. Anything else is read as a JP2 box file.
  const bool codestream = bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0x4F;
  Memory m{nullptr, bytes.data(), OPJ_UINT64(bytes.size()), 0};
  Job job(opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(job.codec, &parameters)) job.fail("cannot start the decoder");
  job.stream = memoryStream(m, true);
  // Reads the header only, giving component count and canvas size before any sample data is
  // decoded.
  if (!opj_read_header(job.stream, job.codec, &job.image)) job.fail("damaged header");
  const opj_image_t& header = *job.image;
  if (header.numcomps < 1 || header.numcomps > 4) throw ImageError("JPEG 2000: unsupported components");
  BitmapLayout layout;
  // The size is the canvas extent x1 - x0, capped so that it stays a positive int.
  layout.pixelsWide = int(std::min<OPJ_UINT32>(header.x1 - header.x0, 0x7fffffff));
  layout.pixelsHigh = int(std::min<OPJ_UINT32>(header.y1 - header.y0, 0x7fffffff));
  layout.samplesPerPixel = int(header.numcomps);
  // The component count alone decides alpha: 2 is read as grey+alpha and 4 as RGBA.
  layout.hasAlpha = header.numcomps == 2 || header.numcomps == 4;
  // The layout is still 8-bit here. If precision turns out to be above 8, the make_shared below
  // checks the doubled size again.
  BitmapRep::byteCount(layout);  // refused before openjpeg allocates
  if (!opj_decode(job.codec, job.stream, job.image) || !opj_end_decompress(job.codec, job.stream))
    job.fail("damaged picture");
  const opj_image_t& image = *job.image;
  int precision = 0;
  // Every component must be full size, with no subsampling and 1 to 16 bits. The widest precision
  // chooses 8- or 16-bit storage.
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (comp.dx != 1 || comp.dy != 1 || int(comp.w) != layout.pixelsWide ||
        int(comp.h) != layout.pixelsHigh || !comp.data || comp.prec < 1 || comp.prec > 16)
      throw ImageError("JPEG 2000: unsupported component layout");
    precision = std::max(precision, int(comp.prec));
  }
  layout.bitsPerSample = precision <= 8 ? 8 : 16;
  auto rep = std::make_shared<BitmapRep>(layout);
  const int n = layout.samplesPerPixel;
  for (int c = 0; c < n; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    // A signed component is moved up by half its range. For example, with 8 signed bits, -128
    // becomes 0.
    const int offset = comp.sgnd ? 1 << (comp.prec - 1) : 0;
    const int top = (1 << layout.bitsPerSample) - 1;
    // Shorter precisions are shifted up into the storage depth. For example, a 12-bit 4095 in
    // 16-bit storage becomes 4095 << 4 = 65520.
    const int shift = layout.bitsPerSample - int(comp.prec);  // widen short precisions
    for (int y = 0; y < layout.pixelsHigh; ++y) {
      uint8_t* row = rep->rowData(0, y);
      const OPJ_INT32* in = comp.data + size_t(y) * comp.w;
      for (int x = 0; x < layout.pixelsWide; ++x) {
        // The clamp keeps decoded values that fall outside the component's range within 0..top.
        const int v = std::clamp((in[x] + offset) << shift, 0, top);
        if (layout.bitsPerSample == 8) {
          row[x * n + c] = uint8_t(v);
        } else {
          const uint16_t s = uint16_t(v);
          std::memcpy(row + (x * n + c) * 2, &s, 2);
        }
      }
    }
  }
  return rep;
}

// Reads the source as 8-bit meshed samples, which are copied into one openjpeg plane per
// component.
QByteArray encodeJp2(const BitmapRep& rgb8, double factor) {
  const int w = rgb8.pixelsWide(), h = rgb8.pixelsHigh(), n = rgb8.samplesPerPixel();
  opj_image_cmptparm_t parts[4];
  // Zeroes every field, including those of unused slots, before the first n are set.
  std::memset(parts, 0, sizeof parts);
  for (int c = 0; c < n; ++c) {
    parts[c].dx = parts[c].dy = 1;
    parts[c].w = OPJ_UINT32(w);
    parts[c].h = OPJ_UINT32(h);
    parts[c].prec = 8;
    parts[c].sgnd = 0;
  }
  QByteArray out;
  Memory m{&out, nullptr, 0, 0};
  Job job(opj_create_compress(OPJ_CODEC_JP2));
  // One or two components are coded as grey, three or four as sRGB.
  job.image = opj_image_create(OPJ_UINT32(n), parts, n <= 2 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (!job.image) throw ImageError("JPEG 2000: out of memory");
  job.image->x1 = OPJ_UINT32(w);
  job.image->y1 = OPJ_UINT32(h);
  // Marks the last component as alpha, so it is not treated as a colour.
  if (rgb8.hasAlpha()) job.image->comps[n - 1].alpha = 1;
  for (int c = 0; c < n; ++c)
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = rgb8.rowData(0, y);
      OPJ_INT32* dst = job.image->comps[c].data + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) dst[x] = row[x * n + c];
    }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  // As many resolutions as the smaller side allows, up to the usual 6.
  int levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) > 0) ++levels;
  // Each level halves the smaller side. 40 gives 6 levels (40 >> 5 = 1), 3 gives 2 (3 >> 2 = 0),
  // and 1 gives 1.
  parameters.numresolution = levels;
  parameters.tcp_numlayers = 1;
  // The reversible wavelet with a rate of 0 for the single layer keeps every sample exact.
  if (factor >= 1.0) {
    parameters.irreversible = 0;
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.cp_disto_alloc = 1;
  } else {
    parameters.irreversible = 1;
    // For example, a factor of 0.5 targets 35 dB.
    parameters.tcp_distoratio[0] = float(20.0 + 30.0 * factor);
    parameters.cp_fixed_quality = 1;
  }
  // The colour transform needs at least three components, so grey input is coded without it.
  parameters.tcp_mct = n >= 3 ? 1 : 0;
  if (!opj_setup_encoder(job.codec, &parameters, job.image)) job.fail("cannot start the encoder");
  // The stream has to exist before compression starts. openjpeg then fills out through writeMemory
  // and seekMemory.
  job.stream = memoryStream(m, false);
  if (!opj_start_compress(job.codec, job.image, job.stream) || !opj_encode(job.codec, job.stream) ||
      !opj_end_compress(job.codec, job.stream))
    job.fail("cannot encode");
  return out;
}

}  // namespace fw::codec
