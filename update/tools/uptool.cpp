// uptool: the updater's exchange from the command line, for tests and checks.
//   uptool update --model pevrick|pevrick-s --address A.B.C.D [--port P] [--timeout-scale F]
// runs the update procedure with the model's embedded block and prints the box it ends with.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/embedded_block.h"
#include "update/update_procedure.h"

namespace {

constexpr const char* kUsage =
    "usage: uptool update --model pevrick|pevrick-s --address A.B.C.D [--port P] "
    "[--timeout-scale F]\n";

// The user's UI languages as the desktop reads them from the environment.
std::vector<std::string> UiLanguagesFromEnvironment() {
  std::vector<std::string> languages;
  // LANGUAGE is a colon-separated list whose empty entries are dropped: "ja_JP::en:" gives ja_JP,
  // then en.
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string rest = list;
    for (size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1))
      if (colon > 0) languages.push_back(rest.substr(0, colon));
    if (!rest.empty()) languages.push_back(rest);
  }
  // Only the first non-empty of these three is appended, after every LANGUAGE entry; LanguageFor
  // reads just the front, so a set LANGUAGE wins over the locale.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) {
      languages.push_back(value);
      break;
    }
  return languages;
}

// Each newline becomes a backslash and an n, so a multi-line box text stays on its single
// key=value output line; all other characters pass unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

template <typename Number>
Number ParseNumber(const std::string& text, const char* what) {
  Number value{};
  // from_chars must consume the whole text, so "80x" and "" throw; a port of 70000 fails as out of
  // range for uint16_t, and a leading '+' is refused.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument(std::string("bad ") + what + " '" + text + "'");
  return value;
}

int RunUpdateCommand(const std::vector<std::string>& words) {
  std::map<std::string, std::string> options;
  // Words are read as name/value pairs; a repeated option keeps its last value, and an odd count
  // fails at the final name.
  for (size_t i = 0; i < words.size(); i += 2) {
    if (i + 1 >= words.size()) throw std::invalid_argument("option " + words[i] + " needs a value");
    const std::string& name = words[i];
    if (name != "--model" && name != "--address" && name != "--port" && name != "--timeout-scale")
      throw std::invalid_argument("unknown option " + name);
    options[name] = words[i + 1];
  }
  if (!options.count("--model") || !options.count("--address"))
    throw std::invalid_argument("--model and --address are required");
  const upd::Variant* variant = upd::FindVariant(options["--model"]);
  if (!variant) throw std::invalid_argument("unknown model '" + options["--model"] + "'");
  const uint16_t port = options.count("--port") ? ParseNumber<uint16_t>(options["--port"], "port")
                                                : upd::kControllerPort;
  const double scale = options.count("--timeout-scale")
                           ? ParseNumber<double>(options["--timeout-scale"], "time-out scale")
                           : 1.0;
  // Written negated so that NaN, which from_chars can produce, fails too, since every comparison
  // with NaN is false.
  if (!(scale > 0 && scale <= 1000))
    throw std::invalid_argument("the time-out scale must be above 0 and at most 1000");

  // Any variant other than the first model takes the second model's block.
  const upd::EmbeddedBlock block = variant->model == upd::Model::kPevrick
                                       ? upd::EmbeddedBlockOf<upd::Model::kPevrick>()
                                       : upd::EmbeddedBlockOf<upd::Model::kPevrickS>();
  // Starting at bad-address means an unparsable --address skips the exchange, yet a box and zero
  // counts are still printed with exit status 0.
  upd::Outcome outcome{upd::Result::kBadAddress};
  if (auto address = upd::ParseIpv4(options["--address"]))
    outcome = upd::RunUpdate(*variant, block.bytes, *address, port,
                             upd::Timeouts{}.Scaled(scale));
  // The box language comes from the environment, as the desktop would choose it.
  const upd::Box box =
      upd::BoxFor(outcome.result, *variant, upd::LanguageFor(UiLanguagesFromEnvironment()));
  std::cout << "result=" << upd::ResultName(outcome.result) << "\n"
            << "box_caption=" << Escaped(box.caption) << "\n"
            << "box_text=" << Escaped(box.text) << "\n"
            << "connections=" << outcome.connections << "\n"
            << "uploads=" << outcome.uploads << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // No arguments is a usage error, written to stderr with status 1; --help prints the same text to
  // stdout with status 0.
  if (args.empty() || args[0] == "--help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 1 : 0;
  }
  try {
    if (args[0] != "update") throw std::invalid_argument("unknown subcommand '" + args[0] + "'");
    return RunUpdateCommand({args.begin() + 1, args.end()});
  } catch (const std::exception& e) {
    // Every error from option parsing, from number parsing or from an unknown subcommand ends here
    // with status 1.
    std::fprintf(stderr, "uptool %s: %s\n", args[0].c_str(), e.what());
    return 1;
  }
}
