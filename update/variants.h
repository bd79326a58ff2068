#pragma once
// The two builds of the updater, one per controller model, as data: dialog texts, the string
// table in both languages and the model check. Everything else is shared.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace upd {

enum class Model { kPevrick, kPevrickS };
enum class Language { kEnglish, kJapanese };

// String-table ids.
enum StringId { kAppTitle = 1, kCannotConnect = 2, kFinished = 3, kCommunicationError = 4, kWrongModel = 5 };

struct Variant {
  Model model;
  std::string_view id;            // "pevrick", "pevrick-s": program suffix and harness --model
  std::string_view caption;       // dialog caption
  std::string_view version_text;
  std::string_view power_warning;
  std::string_view duration_text;
  std::string_view address_prompt;
  std::array<std::string_view, 5> english;   // strings 1..5, UTF-8
  std::array<std::string_view, 5> japanese;  // strings 1..5; the Japanese table keeps string 1
  std::string_view reply_must_contain;       // model check, case-sensitive
  std::string_view reply_must_not_contain;
};

const Variant& VariantOf(Model model);
std::span<const Variant> AllVariants();
// The variant whose id is `id`, or nullptr.
const Variant* FindVariant(std::string_view id);

// Text of string `id` (1..5) in `language`, UTF-8.
std::string_view StringOf(const Variant& variant, StringId id, Language language);

// Japanese when the first of the user's preferred UI languages ("ja", "ja-JP", "ja_JP.UTF-8")
// is Japanese; English otherwise.
Language LanguageFor(std::span<const std::string> ui_languages);

// Whether a model-check reply comes from this build's model. The reply is searched by its
// length: a NUL inside it hides nothing.
bool ReplyIsOwnModel(const Variant& variant, std::string_view reply);

}  // namespace upd
