/*
 * Holds a fixed table of two model variants, each with an id, window texts, English and Japanese
 * message tables, and the texts a model page must and must not contain. The lookups return
 * references into that static table: by model, by id, or a single message by StringId and
 * language. LanguageFor picks Japanese from the first UI language alone, and ReplyIsOwnModel
 * decides whether a page belongs to a variant.
 */
#include "update/variants.h"

namespace upd {
namespace {

const Variant kVariants[] = {
    {
        Model::kPevrick,
        "pevrick",
        "Update Pevrick",
        "PEVRICK Update Ver 2.1",
        "Do not power down PEV RICK while Updating.",
        "Updating will take 2-10 minutes.",
        "Set IP Address of PEVRICK in following.",
        {"PEVRICK\u3000Update\u3000Ver 2.1"  /* ideographic spaces */,
         "Can not connect PEVRICK.",
         "Update finished.\nPlease restart PEVRICK.",
         "Communication error or wrong file.",
         "This update file cannot be used for PEVRICK-S."},
        {"PEVRICK\u3000Update\u3000Ver 2.1"  /* ideographic spaces */,
         "PEVRICKに接続できません",
         "プログラムの書き込みが終了しました。\nPEVRICKを再起動してください",
         "通信でエラーおきたか、またはファイルが壊れています。",
         "このアップデートファイルはPEVRICK-S用ではありません"},
        "PEV RICK",
        "PEV RICK-S",
    },
    {
        Model::kPevrickS,
        "pevrick-s",
        "Update Pevrick-s",
        "PEVRICK-S Update Ver 2.2",
        "Do not power down PEV RICK-S while Updating.",
        "Updating will take 2-10 minutes.",
        "Set IP Address of PEVRICK-S in following.",
        {"PEVRICK-S Update Ver 2.1",
         "Can not connect PEVRICK-S.",
         "Update finished.\nPlease restart PEVRICK-S.",
         "Communication error or wrong file.",
         "This update file cannot be used for PEVRICK."},
        {"PEVRICK-S Update Ver 2.1",
         "PEVRICK-Sに接続できません",
         "プログラムの書き込みが終了しました。\nPEVRICK-Sを再起動してください",
         "通信でエラーおきたか、またはファイルが壊れています。",
         "このアップデートファイルはPEVRICK用ではありません"},
        "PEV RICK-S v",
        "PEV RICK v",
    },
};

}  // namespace

const Variant& VariantOf(Model model) {
  // Any model other than the first maps to the second entry.
  return model == Model::kPevrick ? kVariants[0] : kVariants[1];
}

std::span<const Variant> AllVariants() { return kVariants; }

const Variant* FindVariant(std::string_view id) {
  for (const Variant& v : kVariants)
    if (v.id == id) return &v;
  return nullptr;
}

std::string_view StringOf(const Variant& variant, StringId id, Language language) {
  const auto& table = language == Language::kJapanese ? variant.japanese : variant.english;
  // The id is lowered by one before indexing, so id 1 picks the first message; at() throws
  // std::out_of_range for an id beyond the table.
  return table.at(static_cast<size_t>(id) - 1);
}

Language LanguageFor(std::span<const std::string> ui_languages) {
  if (ui_languages.empty()) return Language::kEnglish;
  const std::string& first = ui_languages.front();
  // The first tag counts when it is "ja" in any letter case, alone or followed by '-', '_' or '.':
  // "ja_JP.UTF-8" matches, "jam" does not.
  bool japanese = first.size() >= 2 && (first[0] == 'j' || first[0] == 'J') &&
                  (first[1] == 'a' || first[1] == 'A') &&
                  (first.size() == 2 || first[2] == '-' || first[2] == '_' || first[2] == '.');
  return japanese ? Language::kJapanese : Language::kEnglish;
}

bool ReplyIsOwnModel(const Variant& variant, std::string_view reply) {
  // Both tests apply: the first variant's required text is a prefix of the second's title, so its
  // forbidden text is what turns away the second model's page, and the second variant requires "
  // v" after its name.
  return reply.find(variant.reply_must_contain) != std::string_view::npos &&
         reply.find(variant.reply_must_not_contain) == std::string_view::npos;
}

}  // namespace upd
