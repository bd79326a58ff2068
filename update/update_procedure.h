#pragma once
// The update exchange with the controller: model check on one connection, then the stored
// upload on another, retried once; and the box that tells the user the outcome.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "update/ipv4_address.h"
#include "update/tcp_link.h"
#include "update/variants.h"

namespace upd {

enum class Result { kFinished, kCannotConnect, kWrongModel, kCommunicationError, kBadAddress };
std::string_view ResultName(Result result);  // "finished", "cannot-connect", ...

struct Timeouts {
  Clock::duration connect = std::chrono::seconds(10);
  Clock::duration model_reply = std::chrono::seconds(30);  // to the model page's first byte
  Clock::duration reply_gap = std::chrono::seconds(2);     // silence that ends a reply
  Clock::duration reply_total = std::chrono::seconds(30);  // the longest any reply may run
  Clock::duration send_stall = std::chrono::minutes(2);    // upload without progress
  Clock::duration upload_total = std::chrono::minutes(15); // first byte sent to the reply
  Timeouts Scaled(double factor) const;
};

inline constexpr uint16_t kControllerPort = 80;
inline constexpr size_t kReplyLimit = 2000;  // bytes kept of each reply
// The model-check request: no slash, no HTTP version, a trailing NUL (25 bytes).
inline constexpr std::string_view kModelCheckRequest{"GET updateprogram.html\r\n\0", 25};

struct Outcome {
  Result result;
  int connections = 0;  // connections made
  int uploads = 0;      // uploads started
};

// Runs the exchange with the controller at `address`:`port`, sending `block` as the upload.
// Blocks for as long as the controller takes (bounded by `timeouts`); never throws.
Outcome RunUpdate(const Variant& variant, std::span<const uint8_t> block,
                  const Ipv4Address& address, uint16_t port, const Timeouts& timeouts);

// Whether an upload reply confirms the update: "nished", or "finished" in Shift-JIS.
bool ReplyConfirmsUpload(std::string_view reply);

enum class BoxIcon { kNone, kWarning, kError };
struct Box {
  std::string caption;
  std::string text;  // UTF-8, "\n" between lines
  BoxIcon icon;
};
inline constexpr std::string_view kBadOctetText = "Please enter an integer between 0 and 255.";
// The box that reports `result` to the user.
Box BoxFor(Result result, const Variant& variant, Language language);

}  // namespace upd
