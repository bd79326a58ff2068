/*
 * Runs the controller exchange in two phases: one connection fetches the model page and checks it
 * against the variant, then up to two fresh connections each send the whole block and wait for a
 * confirming reply. AskModel and UploadConfirmed wrap TcpLink sends and bounded receives in
 * deadlines drawn from Timeouts. RunUpdate counts connections and uploads as it goes, and BoxFor
 * turns the final Result into a caption, text and icon.
 */
#include "update/update_procedure.h"

namespace upd {
namespace {

constexpr std::string_view kShiftJisFinished = "\x8F\x49\x97\xB9";

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The model page, or an empty text when the controller sent nothing.
std::string AskModel(TcpLink& link, const Timeouts& t) {
  auto start = Clock::now();
  // Both the request send and the wait for the reply's first byte are measured from the same
  // start, against model_reply.
  if (!link.SendAll(Bytes(kModelCheckRequest), t.send_stall, start + t.model_reply)) return {};
  return link.Receive(
      {kReplyLimit, start + t.model_reply, Clock::now() + t.reply_total, t.reply_gap, nullptr});
}

bool UploadConfirmed(TcpLink& link, std::span<const uint8_t> block, const Timeouts& t) {
  auto deadline = Clock::now() + t.upload_total;
  if (!link.SendAll(block, t.send_stall, deadline)) return false;
  // The reply must end by the upload deadline and no later than reply_total after sending
  // finishes; ReplyConfirmsUpload is handed to Receive and also applied to the kept text.
  return ReplyConfirmsUpload(link.Receive({kReplyLimit, deadline,
                                           std::min(deadline, Clock::now() + t.reply_total),
                                           t.reply_gap, ReplyConfirmsUpload}));
}

}  // namespace

std::string_view ResultName(Result result) {
  switch (result) {
    case Result::kFinished: return "finished";
    case Result::kCannotConnect: return "cannot-connect";
    case Result::kWrongModel: return "wrong-model";
    case Result::kCommunicationError: return "communication-error";
    case Result::kBadAddress: return "bad-address";
  }
  return "";
}

Timeouts Timeouts::Scaled(double factor) const {
  auto scale = [factor](Clock::duration d) {
    // Each duration is multiplied, then truncated to the clock's tick: a factor of 0.1 turns the
    // 30 s reply_total into 3 s.
    return std::chrono::duration_cast<Clock::duration>(d * factor);
  };
  return {scale(connect),    scale(model_reply),  scale(reply_gap),
          scale(reply_total), scale(send_stall), scale(upload_total)};
}

bool ReplyConfirmsUpload(std::string_view reply) {
  return reply.find("nished") != std::string_view::npos ||
         reply.find(kShiftJisFinished) != std::string_view::npos;
}

Outcome RunUpdate(const Variant& variant, std::span<const uint8_t> block,
                  const Ipv4Address& address, uint16_t port, const Timeouts& timeouts) {
  Outcome outcome{Result::kCannotConnect};
  {
    TcpLink link;
    if (!link.Connect(address, port, timeouts.connect)) return outcome;
    ++outcome.connections;
    std::string page = AskModel(link, timeouts);
    // No byte at all is a controller that did not answer, not a wrong model.
    if (page.empty()) return outcome;
    if (!ReplyIsOwnModel(variant, page)) {
      outcome.result = Result::kWrongModel;
      return outcome;
    }
  }
  // A failed connect on either attempt ends at cannot-connect; only two unconfirmed uploads give
  // communication-error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TcpLink link;
    if (!link.Connect(address, port, timeouts.connect)) {
      outcome.result = Result::kCannotConnect;
      return outcome;
    }
    ++outcome.connections;
    ++outcome.uploads;
    if (UploadConfirmed(link, block, timeouts)) {
      outcome.result = Result::kFinished;
      return outcome;
    }
  }
  outcome.result = Result::kCommunicationError;
  return outcome;
}

Box BoxFor(Result result, const Variant& variant, Language language) {
  auto text = [&](StringId id) { return std::string(StringOf(variant, id, language)); };
  switch (result) {
    case Result::kFinished: return {"OK", text(kFinished), BoxIcon::kNone};
    case Result::kCannotConnect: return {"ERROR", text(kCannotConnect), BoxIcon::kError};
    case Result::kWrongModel: return {"ERROR", text(kWrongModel), BoxIcon::kError};
    case Result::kCommunicationError: return {"ERROR", text(kCommunicationError), BoxIcon::kError};
    // Unlike the other results, this one uses the app title as its caption and the fixed English
    // octet text in both languages.
    case Result::kBadAddress:
      return {text(kAppTitle), std::string(kBadOctetText), BoxIcon::kWarning};
  }
  return {};
}

}  // namespace upd
