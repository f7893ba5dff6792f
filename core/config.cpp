// Loading the TOML configuration. toml++ is used header-only with the TOML 1.1
// features on (multi-line inline tables, \e); this is the only file that includes it.
#define TOML_HEADER_ONLY 1
// Must be defined before the toml++ include, like TOML_ASSERT below, because the header reads
// these macros when it is included.
#define TOML_ENABLE_UNRELEASED_FEATURES 1
// The parser's internal asserts fire on some malformed text (a ',' right after a
// header's '[') that it goes on to report as a parse error, as every NDEBUG build does;
// a debug build must not abort on a configuration instead.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "core/config.hpp"
#include "core/roots.hpp"
#include "core/tool_root.hpp"

#include <filesystem>
#include <limits>
#include <utility>

#include "core/git/run.hpp"
#include "core/rules/resolve.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"
#include "core/util/toml_guard.hpp"
#include "core/util/try.hpp"

namespace kestrane {
namespace fs = std::filesystem;
namespace {

// Far beyond any real configuration, and shallow enough for the parser's recursion
// and ours (to_json) on any stack.
constexpr std::size_t kMaxNesting = 128;

std::string at_position(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A type or range problem in one key; becomes "parse config <path>: <text>".
struct KeyError {
  // Holds the message without the "parse config" prefix. An empty KeyError only serves as the
  // placeholder load_config starts from before read_table runs.
  std::string text;
};

// Strings, integers and booleans quote their value so the message shows what was written. Floats
// do not. Arrays and tables are named "sequence" and "map". Every other node type is reported as
// "date-time".
std::string toml_type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string \"" + std::string(*node.value<std::string_view>()) + "\"";
    case toml::node_type::integer: return "integer `" + std::to_string(*node.value<std::int64_t>()) + "`";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return std::string("boolean `") + (*node.value<bool>() ? "true" : "false") + "`";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "date-time";
  }
}

// For example, key "exts" holding 5 gives "invalid type: integer `5`, expected a sequence for key
// `exts`".
std::string wrong_type(std::string_view key, const toml::node& node, std::string_view expected) {
  return "invalid type: " + toml_type_name(node) + ", expected " + std::string(expected) + " for key `" +
         std::string(key) + "`";
}

// There are three outcomes. A missing key succeeds with nullopt, so the caller applies its
// default. A non-array value is a KeyError. Otherwise the strings come back in order, duplicates
// kept. An empty array gives an empty vector, not nullopt.
std::expected<std::optional<std::vector<std::string>>, KeyError> string_array(const toml::table& table,
                                                                              std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const toml::array* array = node->as_array();
  if (array == nullptr) return std::unexpected(KeyError{wrong_type(key, *node, "a sequence")});
  std::vector<std::string> out;
  for (const toml::node& item : *array) {
    auto text = item.value<std::string>();
    // The first non-string element ends the read. The message names the array's key and that
    // element's type, not its index.
    if (!item.is_string() || !text) return std::unexpected(KeyError{wrong_type(key, item, "a string")});
    out.push_back(*text);
  }
  return out;
}

// Follows the same convention as string_array for a single string: absent gives nullopt, and any
// other type gives a KeyError.
std::expected<std::optional<std::string>, KeyError> string_value(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_string()) return std::unexpected(KeyError{wrong_type(key, *node, "a string")});
  return *node->value<std::string>();
}

// Converts a checker's option value to JSON recursively, keeping keys and element order. Depth is
// bounded because the text passed the kMaxNesting pre-check before it was parsed.
util::Json to_json(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: {
      util::Json object = util::Json::object();
      for (const auto& [k, v] : *node.as_table()) object[std::string(k.str())] = to_json(v);
      return object;
    }
    case toml::node_type::array: {
      util::Json array = util::Json::array();
      for (const auto& item : *node.as_array()) array.push_back(to_json(item));
      return array;
    }
    case toml::node_type::string: return *node.value<std::string>();
    case toml::node_type::integer: return *node.value<std::int64_t>();
    case toml::node_type::floating_point: return *node.value<double>();
    case toml::node_type::boolean: return *node.value<bool>();
    // Dates, times and date-times become strings in toml++'s own printed form, since JSON has no
    // such type.
    default: {
      std::ostringstream text;
      node.visit([&](const auto& value) { text << value; });
      return text.str();
    }
  }
}

// Collapses duplicates and sorts, so an extension listed twice counts once.
std::set<std::string> to_set(const std::vector<std::string>& list) { return {list.begin(), list.end()}; }

// Uses the git top level of the configuration's directory when git reports one that is valid
// UTF-8. Otherwise it uses the directory's parent, so /repo/.kestrane gives /repo. A directory
// with no distinct parent is its own root.
std::string repository_root(const fs::path& config_dir) {
  // Only git's final line feed goes: a directory name may end in white space.
  auto top = git::top_level(config_dir.string());
  if (top && util::is_valid_utf8(*top)) return *top;
  fs::path parent = config_dir.parent_path();
  return util::path_text(parent.empty() || parent == config_dir ? config_dir : parent);
}

// Reads the table into `config`, leaving rule resolution to the caller.
std::expected<rules::RuleSelection, KeyError> read_table(const toml::table& table, Config& config) {
  rules::RuleSelection selection;
  // Every plain list and string key is type-checked before config is touched. Errors in gate and
  // later keys return after roots, exts and skipDirs are already set, but load_config then
  // discards this config.
  auto fail = [](const KeyError& e) { return std::unexpected(e); };

  auto roots = string_array(table, "roots");
  if (!roots) return fail(roots.error());
  auto exts = string_array(table, "exts");
  if (!exts) return fail(exts.error());
  auto skip = string_array(table, "skipDirs");
  if (!skip) return fail(skip.error());
  auto baseline = string_array(table, "baseline");
  if (!baseline) return fail(baseline.error());
  auto stack = string_array(table, "stack");
  if (!stack) return fail(stack.error());
  auto project_rules = string_array(table, "rules");
  if (!project_rules) return fail(project_rules.error());
  auto ast_rules = string_value(table, "astRules");
  if (!ast_rules) return fail(ast_rules.error());
  auto ast_disable = string_array(table, "astDisable");
  if (!ast_disable) return fail(ast_disable.error());
  auto suppressions = string_value(table, "suppressions");
  if (!suppressions) return fail(suppressions.error());
  auto fixtures = string_value(table, "fixtures");
  if (!fixtures) return fail(fixtures.error());

  config.roots = roots->value_or(std::vector<std::string>{});
  // An empty roots list is treated like an absent one: both give {"src"}.
  if (config.roots.empty()) config.roots = {"src"};
  // Unlike roots, a present but empty exts or skipDirs stays an empty set. Only an absent key
  // takes these defaults.
  config.exts = exts->has_value() ? to_set(**exts) : std::set<std::string>{".ts", ".tsx", ".mts", ".cts", ".astro"};
  config.skipDirs = skip->has_value() ? to_set(**skip) : std::set<std::string>{"node_modules", "dist", "tests"};

  if (const toml::node* gate = table.get("gate")) {
    const toml::table* gate_table = gate->as_table();
    if (gate_table == nullptr) return fail(KeyError{wrong_type("gate", *gate, "struct RawGate")});
    auto file = string_array(*gate_table, "file");
    if (!file) return fail(file.error());
    auto staged = string_array(*gate_table, "staged");
    if (!staged) return fail(staged.error());
    // A gate table without file or staged leaves that set empty. Only a missing gate table gives
    // both sets {"critical", "high"}.
    config.fileSeverities = to_set(file->value_or(std::vector<std::string>{}));
    config.stagedSeverities = to_set(staged->value_or(std::vector<std::string>{}));
  } else {
    config.fileSeverities = config.stagedSeverities = {"critical", "high"};
  }

  if (const toml::node* checkers = table.get("checkers")) {
    const toml::table* checker_table = checkers->as_table();
    if (checker_table == nullptr) return fail(KeyError{wrong_type("checkers", *checkers, "a map")});
    for (const auto& [name, value] : *checker_table) {
      // A boolean only toggles presence. True stores an empty option object, and false leaves the
      // checker out of config.checkers entirely. Any other value, table or not, is stored as its
      // JSON form.
      if (auto flag = value.value_exact<bool>()) {
        if (*flag) config.checkers[std::string(name.str())] = std::make_shared<const util::Json>(util::Json::object());
        continue;
      }
      config.checkers[std::string(name.str())] = std::make_shared<const util::Json>(to_json(value));
    }
  }

  if (const toml::node* concurrency = table.get("checkerConcurrency")) {
    // value_exact accepts only a TOML integer, so 3.0 is a type error rather than 3.
    auto value = concurrency->value_exact<std::int64_t>();
    if (!value) return fail(KeyError{wrong_type("checkerConcurrency", *concurrency, "u32")});
    // For example, -1 and 4294967296 are both refused with an "invalid value" message.
    if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
      return fail(KeyError{"invalid value: integer `" + std::to_string(*value) +
                           "`, expected u32 for key `checkerConcurrency`"});
    config.checkerConcurrency = static_cast<std::uint32_t>(*value);
  }

  if (const toml::node* budget = table.get("checkerBudgetSeconds")) {
    auto value = budget->value<double>();  // an integer or a float
    if (!value) return fail(KeyError{wrong_type("checkerBudgetSeconds", *budget, "f64")});
    // Written as !(v >= 0) so that NaN, which fails every comparison, is refused along with
    // negatives. TOML allows nan.
    if (!(*value >= 0))
      return fail(KeyError{"invalid value: `" + std::to_string(*value) +
                           "`, expected a number of seconds of at least 0 for key `checkerBudgetSeconds`"});
    config.checkerBudgetSeconds = *value;
  }

  if (const toml::node* own = table.get("builtinRulesFromRepository")) {
    auto value = own->value_exact<bool>();
    if (!value) return fail(KeyError{wrong_type("builtinRulesFromRepository", *own, "a boolean")});
    selection.repositoryBuiltins = *value;
  }

  if (const toml::node* timeout = table.get("astGrepTimeoutSeconds")) {
    auto value = timeout->value_exact<std::int64_t>();
    if (!value) return fail(KeyError{wrong_type("astGrepTimeoutSeconds", *timeout, "u32")});
    // The range is inclusive, so 0 and 86401 are errors while 1 and 86400 pass. Unlike
    // checkerConcurrency, zero is refused.
    if (*value < 1 || *value > 86400)
      return fail(KeyError{"invalid value: integer `" + std::to_string(*value) +
                           "`, expected 1 to 86400 seconds for key `astGrepTimeoutSeconds`"});
    config.astGrepTimeoutSeconds = static_cast<std::uint32_t>(*value);
  }

  // The ux and structural tables share one reader, which writes into the matching map of the
  // selection through a pointer.
  for (auto [key, settings] : {std::pair{"ux", &selection.ux}, std::pair{"structural", &selection.structural}}) {
    const toml::node* node = table.get(key);
    if (node == nullptr) continue;
    const toml::table* module_table = node->as_table();
    if (module_table == nullptr) return fail(KeyError{wrong_type(key, *node, "a map")});
    for (const auto& [name, value] : *module_table) {
      rules::UxSetting setting;
      // A boolean records on or off, and a string records its text. Any other value type is not an
      // error: it stores a UxSetting left default-constructed.
      if (auto flag = value.value_exact<bool>()) {
        setting.kind = rules::UxSetting::Kind::Bool;
        setting.flag = *flag;
      } else if (auto text = value.value_exact<std::string>()) {
        setting.kind = rules::UxSetting::Kind::Text;
        setting.text = *text;
      }
      (*settings)[std::string(name.str())] = setting;
    }
  }

  selection.baseline = baseline->value_or(std::vector<std::string>{});
  selection.stack = stack->value_or(std::vector<std::string>{});
  selection.projectRules = project_rules->value_or(std::vector<std::string>{});
  // astRules and fixtures are passed on as optionals. The lists, by contrast, become empty when
  // absent.
  selection.astRules = *ast_rules;
  selection.astDisable = ast_disable->value_or(std::vector<std::string>{});
  selection.fixtures = *fixtures;
  // Kept relative here. load_config joins it to the configuration directory after rule resolution.
  config.suppressionsPath = suppressions->value_or("suppressions.json");
  return selection;
}

}  // namespace

std::expected<Config, std::string> load_config(const std::string& path_text,
                                               const std::optional<std::string>& content) {
  fs::path path(path_text);
  // A relative path is made absolute against the current directory first, so configDir, configPath
  // and every message show an absolute path.
  if (!path.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::unexpected("kestrane: cwd unavailable: " + ec.message());
    path = cwd / path;
  }
  const std::string shown = util::path_text(path);
  std::error_code ec;
  auto status = fs::status(path, ec);
  // With content given, the file need not exist. Without it, a missing path, a directory or a
  // status error is reported as not found.
  if (!content && (ec || !fs::exists(status) || fs::is_directory(status)))
    return std::unexpected("kestrane: config not found: " + shown);

  Config config;
  fs::path config_dir = path.parent_path();
  if (config_dir.empty()) config_dir = ".";
  config.configDir = util::path_text(config_dir);
  config.root = repository_root(config_dir);

  config.configPath = util::path_text(path);
  // Supplied content is checked for UTF-8 here. A failure is reported as a read error, in the same
  // form as a file that cannot be read.
  auto text = !content                        ? util::read_text_file(path)
              : util::is_valid_utf8(*content) ? std::expected<std::string, std::string>(*content)
                                              : std::unexpected(std::string("stream did not contain valid UTF-8"));
  if (!text) return std::unexpected("kestrane: read config " + shown + ": " + text.error());

  // The nesting pre-check runs before toml::parse, and its problem is reported with its own line
  // and column.
  if (auto problem = util::check_toml_text(*text, kMaxNesting))
    return std::unexpected("kestrane: parse config " + shown + ": " + problem->description +
                           at_position(problem->line, problem->column));

  // Starts as an error only because std::expected needs a value. read_table's result replaces it
  // whenever parsing succeeds, and a parse error returns before it is read.
  std::expected<rules::RuleSelection, KeyError> selection = std::unexpected(KeyError{});
  try {
    toml::table table = toml::parse(*text, path.string());
    selection = read_table(table, config);
  } catch (const toml::parse_error& e) {
    // The reported position is the start of the error's source region.
    const auto& where = e.source().begin;
    return std::unexpected("kestrane: parse config " + shown + ": " + std::string(e.description()) +
                           at_position(where.line, where.column));
  }
  if (!selection) return std::unexpected("kestrane: parse config " + shown + ": " + selection.error().text);

  // Rule resolution runs only once the whole table has read without error. It needs configDir and
  // root, which are set above.
  KESTRANE_TRY_AS(resolved, rules::resolve_rules(*selection, config.configDir, config.root, tool_root()));

  fs::path root(config.root);
  // Roots as directories of this repository: patterns expanded, anything outside dropped.
  config.rootEntries = config.roots;
  ResolvedRoots roots = resolve_roots(config.root, config.roots, config.skipDirs);
  config.roots = std::move(roots.roots);
  config.warnings = std::move(roots.warnings);
  // Built from the resolved roots, so rootPaths[i] is config.roots[i] joined to the repository
  // root.
  for (const auto& r : config.roots) config.rootPaths.push_back(util::path_text(util::join(root, r)));
  // baseline.json always sits beside the configuration file, and no key moves it.
  config.baselinePath = util::path_text(config_dir / "baseline.json");
  config.suppressionsPath = util::path_text(util::join(config_dir, config.suppressionsPath));
  config.rules = std::move(resolved->rules);
  config.astRuleDirs = std::move(resolved->astRuleDirs);
  config.canaryDir = std::move(resolved->canaryDir);
  config.fixtureDirs = std::move(resolved->fixtureDirs);
  config.projectAstRules = std::move(resolved->projectAstRules);
  config.uxAstSeverity = std::move(resolved->uxAstSeverity);
  config.uxAstIds = std::move(resolved->uxAstIds);
  config.moduleAstSeverity = std::move(resolved->moduleAstSeverity);
  config.astDisable = std::move(resolved->astDisable);
  // packs lists the baseline packs first, then the stack packs, duplicates kept.
  config.packs = selection->baseline;
  config.packs.insert(config.packs.end(), selection->stack.begin(), selection->stack.end());
  // A module is listed when its setting is true or any string, even an empty one. False leaves it
  // out.
  for (const auto& [name, setting] : selection->ux)
    if ((setting.kind == rules::UxSetting::Kind::Bool && setting.flag) || setting.kind == rules::UxSetting::Kind::Text)
      config.uxModules.push_back(name);
  for (const auto& [name, setting] : selection->structural)
    if ((setting.kind == rules::UxSetting::Kind::Bool && setting.flag) || setting.kind == rules::UxSetting::Kind::Text)
      config.structuralModules.push_back(name);
  return config;
}

}  // namespace kestrane
