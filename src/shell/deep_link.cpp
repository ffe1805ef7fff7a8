/*
 * Registers the configured link schemes with the desktop and picks a link out of a launch's
 * arguments. Registration reads a settings file into lines, changes single keys in a group and
 * writes the lines back, first for the desktop entry and then for the list of default handlers.
 * The service's `setup` has to come first: it fills `schemes_`, against which page commands and
 * command lines are checked. Of the service's state, `mutex_` guards `current_` alone.
 */
#include "shell/deep_link.hpp"

#include <sstream>

#include <unistd.h>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/atomic_file.hpp"
#include "common/paths.hpp"
#include "shell/access/app_rules.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"

namespace zt::shell {

namespace fs = std::filesystem;

namespace {

// A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines. Blank lines in
// between are kept, so a file goes through here and `join_lines` with its layout intact, gaining
// at most a newline at its end.
auto split_lines(const std::string& text) -> std::vector<std::string> {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

auto join_lines(const std::vector<std::string>& lines) -> std::string {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Blanks around a line's parts, and a carriage return a file written elsewhere may end it with.
constexpr std::string_view line_blanks = " \t\r";

// A missing file reads as empty text, so a first registration builds the file from no lines at
// all.
auto read_or_empty(const fs::path& p) -> std::string {
    std::error_code ec;
    if (!fs::exists(p, ec)) return {};
    auto r = read_file(p);
    return r ? *r : std::string();
}

/// Writes a file of the user's desktop settings. A link there is the user's (a dotfiles folder,
/// say): the bytes go to the file it leads to and the link stays. A file that already holds them is
/// not written at all: `before` is what it holds now, as `read_or_empty` read it.
auto write_desktop_file(const fs::path& file, const std::string& before, const std::string& bytes) -> result<void> {
    if (before == bytes) return {};
    std::error_code ec;
    fs::path target = file;
    // A chain of links is followed to its end; 40 hops is the kernel's own bound on a loop.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        auto next = fs::read_symlink(target, ec);
        if (ec) return fail(fmt::format("could not read the link {}: {}", target.string(), ec.message()), error_kind::io);
        // A relative link counts from the folder that holds it: `/c/list` leading to `../d/list`
        // gives `/c/../d/list`. A link to a file that does not exist yet ends the loop too, and
        // the write then goes to that place.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    // Still a link after 40 hops: writing now would hit a link in the middle of the chain, so the
    // call fails with nothing written.
    if (fs::is_symlink(fs::symlink_status(target, ec)))
        return fail(fmt::format("could not write {}: too many levels of links", file.string()), error_kind::io);
    if (auto w = write_file_atomic(target, bytes); !w)
        return fail(fmt::format("could not write {}: {}", file.string(), w.error().message), error_kind::io);
    return {};
}

/// Sets `key=value` inside `[group]`, adding the group or the key where missing.
void set_group_key(std::vector<std::string>& lines, std::string_view group, std::string_view key,
                   const std::string& value) {
    const std::string header = fmt::format("[{}]", group);
    // `lines.size()` stands for "group not found", since no line has that index.
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (ascii::trim(lines[i], line_blanks) == header) start = i;
    if (start == lines.size()) {
        // One blank line sets the new group off from the text before it. An empty file, or one
        // that already ends in a blank line, gets none.
        if (!lines.empty() && !ascii::trim(lines.back(), line_blanks).empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(fmt::format("{}={}", key, value));
        return;
    }
    // `end` is the index of the next group's header, or the line count for the last group, so a
    // key of the same name in another group is never touched.
    size_t end = start + 1;
    while (end < lines.size() && !ascii::trim(lines[end], line_blanks).starts_with("[")) ++end;
    for (size_t i = start + 1; i < end; ++i) {
        auto t = ascii::trim(lines[i], line_blanks);
        auto eq = t.find('=');
        // The whole text before the first "=" has to match once trimmed: "Name = x" is found for
        // `Name`, while "Name[de]=x" and "#Name=x" are other keys and stay as they are.
        if (eq != std::string_view::npos && ascii::trim(t.substr(0, eq), line_blanks) == key) {
            lines[i] = fmt::format("{}={}", key, value);
            return;
        }
    }
    // After the group's last non-blank line.
    size_t at = end;
    while (at > start + 1 && ascii::trim(lines[at - 1], line_blanks).empty()) --at;
    // For "[A]", "x=1", "", "[B]" the search ends at 3 and steps back to 2, so the key lands below
    // "x=1" and the blank line still parts the groups. A group without keys gets it right under
    // its header.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), fmt::format("{}={}", key, value));
}

auto get_group_key(const std::vector<std::string>& lines, std::string_view group, std::string_view key)
    -> std::optional<std::string> {
    const std::string header = fmt::format("[{}]", group);
    bool inside = false;
    for (const auto& l : lines) {
        auto t = ascii::trim(l, line_blanks);
        if (t.starts_with("[")) {
            // Each header switches the state, so leaving the group is noticed as surely as
            // entering it.
            inside = t == header;
            continue;
        }
        auto eq = t.find('=');
        // Only the first "=" splits the line: "k=a=b" gives "a=b". A key with nothing after the
        // sign gives an empty text, which differs from the absent result of a missing key.
        if (inside && eq != std::string_view::npos && ascii::trim(t.substr(0, eq), line_blanks) == key)
            return std::string(ascii::trim(t.substr(eq + 1), line_blanks));
    }
    return std::nullopt;
}

}  // namespace

auto desktop_exec_line(const fs::path& executable) -> std::string {
    // Inside a quoted argument ", `, $ and \ take a backslash; the string value then doubles every
    // backslash again, and a literal % is written %%.
    std::string quoted = "\"";
    // The path `/opt/a$b/5%` comes out as `"/opt/a\\$b/5%%" %u`. Spaces need no escape because the
    // quotes hold the path together.
    for (char c : executable.string()) {
        if (c == '%') quoted += "%%";
        else if (c == '"' || c == '`' || c == '$') quoted += std::string("\\\\") + c;
        else if (c == '\\') quoted += "\\\\\\\\";
        else quoted += c;
    }
    return quoted + "\" %u";
}

// The kernel's link names the program file itself, so a start through a symbolic link or a bare
// name on the search path still gives the full path.
auto current_executable() -> result<fs::path> {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(fmt::format("could not determine the executable's path: {}", ec.message()), error_kind::io);
    return p;
}

// Reads both files afresh on each call, so registering several schemes one after another adds up.
// The entry is written first: if that fails, the default list is left alone and does not come to
// name an entry this call could not write. Running it again with the same values produces the same
// bytes, and `write_desktop_file` then leaves both files untouched.
auto register_link_scheme(const std::string& scheme, const std::string& identifier, const std::string& app_name,
                          const fs::path& executable, const fs::path& data_home, const fs::path& config_home)
    -> result<void> {
    const std::string mime = fmt::format("x-scheme-handler/{}", scheme);
    const std::string entry_name = identifier + ".desktop";
    std::error_code ec;

    const fs::path apps = data_home / "applications";
    fs::create_directories(apps, ec);
    if (ec) return fail(fmt::format("could not create {}: {}", apps.string(), ec.message()), error_kind::io);
    const fs::path desktop = apps / entry_name;
    // The text as read is kept beside the edited lines, because the write compares the two to see
    // whether anything changed.
    const auto desktop_before = read_or_empty(desktop);
    auto lines = split_lines(desktop_before);
    // Keep the schemes registered before (earlier schemes of this start, or other entries).
    std::vector<std::string> types;
    // Splits at semicolons and drops empty items, so "a;b;", "a;b" and "a;;b" all give a and b.
    // The piece after the last semicolon is picked up behind the loop.
    if (auto existing = get_group_key(lines, "Desktop Entry", "MimeType")) {
        std::string item;
        for (char c : *existing) {
            if (c == ';') {
                if (!item.empty()) types.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        }
        if (!item.empty()) types.push_back(item);
    }
    // Added only when absent, otherwise the list would grow with each start. With handler a
    // present and b new, the value becomes "a;b;", each item closed by a semicolon as the desktop
    // entry format has it.
    if (std::find(types.begin(), types.end(), mime) == types.end()) types.push_back(mime);
    std::string mime_value;
    for (const auto& t : types) mime_value += t + ";";

    // Written again at every start, so a moved program registers its new place.
    set_group_key(lines, "Desktop Entry", "Type", "Application");
    set_group_key(lines, "Desktop Entry", "Name", app_name);
    set_group_key(lines, "Desktop Entry", "Exec", desktop_exec_line(executable));
    set_group_key(lines, "Desktop Entry", "Terminal", "false");
    // Keeps the entry out of the desktop's menus while it can still serve as a link handler.
    set_group_key(lines, "Desktop Entry", "NoDisplay", "true");
    set_group_key(lines, "Desktop Entry", "MimeType", mime_value);
    if (auto w = write_desktop_file(desktop, desktop_before, join_lines(lines)); !w) return w;

    fs::create_directories(config_home, ec);
    if (ec) return fail(fmt::format("could not create {}: {}", config_home.string(), ec.message()), error_kind::io);
    const fs::path list = config_home / "mimeapps.list";
    const auto list_before = read_or_empty(list);
    auto list_lines = split_lines(list_before);
    // Replaces the default for this one scheme; the user's choices for other types sit under other
    // keys and remain.
    set_group_key(list_lines, "Default Applications", mime, entry_name);
    if (auto w = write_desktop_file(list, list_before, join_lines(list_lines)); !w) return w;
    return {};
}

// Gives "my-app" for "My-App:x". "1a:x" fails because a scheme starts with a letter, ":x" because
// it has none, and "a:" because nothing follows.
auto url_scheme(std::string_view text) -> std::optional<std::string> {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = ascii::is_alpha(c) || (i > 0 && (ascii::is_digit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
        scheme += ascii::to_lower(c);
    }
    // A URL has something after its scheme; whitespace or control characters make it no URL.
    if (colon + 1 >= text.size()) return std::nullopt;
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative, pass for
    // a control character and turn away text with UTF-8 letters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    return scheme;
}

auto deep_link_service::setup(application& app) -> result<void> {
    const auto& cfg = app.context().config;
    schemes_ = deep_link_schemes(cfg);
    identifier_ = cfg.identifier;
    app_name_ = app.context().package.name;
    // Comes after `schemes_` is filled, since the link's scheme is looked up there. The answer is
    // dropped: a start without a link is an ordinary one.
    handle_cli_args(app, app.arguments());
    return {};
}

void deep_link_service::handle(const plugin_call& call, reply answer) {
    if (call.command == "get_current") {
        auto links = current();
        return answer.resolve(links ? nlohmann::json(*links) : nlohmann::json(nullptr));
    }
    if (call.command == "register" || call.command == "is_registered") {
        if (!call.args.is_object() || !call.args.contains("protocol"))
            return answer.reject(fmt::format("invalid args `protocol` for command `{0}`: command {0} missing required key "
                                             "protocol", call.command));
        auto it = call.args.find("protocol");
        if (!it->is_string())
            return answer.reject(fmt::format("invalid args `protocol` for command `{}`: invalid type: {}, expected a string",
                                             call.command, it->dump()));
        const auto scheme = it->get<std::string>();
        // Only the application's own schemes: a page must not take over other links of the desktop.
        if (std::find(schemes_.begin(), schemes_.end(), scheme) == schemes_.end())
            return answer.reject(fmt::format("the scheme {} is not one of this application's link schemes", scheme));
        if (call.command == "is_registered") {
            auto config_home = paths::config_home();
            if (!config_home) return answer.reject(config_home.error().message);
            // The answer rests on the default list alone. A missing list has no handler for the
            // scheme and so answers false.
            auto lines = split_lines(read_or_empty(*config_home / "mimeapps.list"));
            auto handler = get_group_key(lines, "Default Applications", fmt::format("x-scheme-handler/{}", scheme));
            return answer.resolve(handler && *handler == identifier_ + ".desktop");
        }
        auto exe = current_executable();
        if (!exe) return answer.reject(exe.error().message);
        auto data_home = paths::data_home();
        if (!data_home) return answer.reject(data_home.error().message);
        auto config_home = paths::config_home();
        if (!config_home) return answer.reject(config_home.error().message);
        return answer.settle(register_link_scheme(scheme, identifier_, app_name_, *exe, *data_home, *config_home));
    }
    answer.reject(command_not_found(call.command));
}

// The three paths are settled before the first write, so a failure to find one changes nothing on
// disk. When a later scheme fails, those before it stay registered.
auto deep_link_service::register_all() -> result<void> {
    auto exe = current_executable();
    if (!exe) return fail(exe.error());
    auto data_home = paths::data_home();
    if (!data_home) return fail(data_home.error());
    auto config_home = paths::config_home();
    if (!config_home) return fail(config_home.error());
    for (const auto& s : schemes_)
        if (auto r = register_link_scheme(s, identifier_, app_name_, *exe, *data_home, *config_home); !r) return r;
    return {};
}

auto deep_link_service::link_of(const std::vector<std::string>& args) const -> std::optional<std::string> {
    if (args.size() != 2) return std::nullopt;
    auto scheme = url_scheme(args[1]);
    if (!scheme || std::find(schemes_.begin(), schemes_.end(), *scheme) == schemes_.end()) return std::nullopt;
    return args[1];
}

auto deep_link_service::handle_cli_args(application& app, const std::vector<std::string>& args) -> bool {
    auto link = link_of(args);
    if (!link) return false;
    {
        // The link is stored before the event goes out, so a listener that asks for the current
        // links finds this one. The lock ends with the block: the mutex is not recursive, and a
        // listener calling `current` on this thread during the emit would otherwise block.
        std::lock_guard lock(mutex_);
        current_ = std::vector<std::string>{*link};
    }
    (void)app.handle()->emit("deep-link://new-url", nlohmann::json::array({*link}));
    return true;
}

auto deep_link_service::forward_cli_args(application& app, const std::vector<std::string>& args) -> bool {
    auto link = link_of(args);
    if (!link) return false;
    // An event only: as the current link, every later page of this run would act on it again.
    (void)app.handle()->emit("deep-link://new-url", nlohmann::json::array({*link}));
    return true;
}

// Returns a copy made under the lock, which the caller can keep while another link takes its
// place.
auto deep_link_service::current() const -> std::optional<std::vector<std::string>> {
    std::lock_guard lock(mutex_);
    return current_;
}

}  // namespace zt::shell
