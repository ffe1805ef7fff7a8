#pragma once
//! The argument shapes the standard services share with the interface's shell module: reading one
//! named argument with the shell's argument-error text, the base-directory numbering, the log
//! levels and the names of the window's events.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zt::shell::services {

/// "invalid args `{key}` for command `{command}`: {reason}", the text of a missing or mistyped argument.
[[nodiscard]] auto invalid_args(std::string_view key, std::string_view command, std::string_view reason) -> std::string;

/// The arguments of one call, read member by member. Every failure carries the argument-error text.
class args_reader {
public:
    args_reader(const nlohmann::json& args, std::string command) : args_(args), command_(std::move(command)) {}
    /// A reader of the members of the object argument `parent` (such as `options`): its errors name
    /// `parent` and then the member.
    args_reader(const nlohmann::json& args, std::string command, std::string parent)
        : args_(args), command_(std::move(command)), parent_(std::move(parent)) {}

    [[nodiscard]] auto string(std::string_view key) const -> result<std::string>;
    [[nodiscard]] auto optional_string(std::string_view key) const -> result<std::optional<std::string>>;
    [[nodiscard]] auto boolean(std::string_view key) const -> result<bool>;
    [[nodiscard]] auto optional_boolean(std::string_view key) const -> result<std::optional<bool>>;
    [[nodiscard]] auto optional_integer(std::string_view key) const -> result<std::optional<int64_t>>;
    [[nodiscard]] auto integer(std::string_view key) const -> result<int64_t>;
    /// An object member, or an empty object when absent or null.
    [[nodiscard]] auto optional_object(std::string_view key) const -> result<nlohmann::json>;
    /// A list of texts.
    [[nodiscard]] auto strings(std::string_view key) const -> result<std::vector<std::string>>;
    /// File contents: raw bytes from the page's channel, or a list of byte values 0–255 from JSON callers.
    [[nodiscard]] auto bytes(std::string_view key) const -> result<std::string>;

    [[nodiscard]] auto error(std::string_view key, std::string_view reason) const -> tl::unexpected<zt::error>;
    [[nodiscard]] auto command() const -> const std::string& { return command_; }

private:
    [[nodiscard]] auto find(std::string_view key) const -> const nlohmann::json*;
    const nlohmann::json& args_;
    std::string command_;
    std::string parent_;
};

/// Takes the bytes of argument `key` out of the call's arguments: raw bytes from the page's channel
/// move without a copy; a list of byte values 0–255 from JSON callers is decoded.
[[nodiscard]] auto take_bytes(nlohmann::json& args, const std::string& command, std::string_view key)
    -> result<std::vector<std::uint8_t>>;

/// One base directory: the number the interface sends as `baseDir` or `directory`, the interface's
/// name for it and the base-directory variable it resolves through.
struct base_directory {
    int number;
    std::string_view name;
    std::string_view variable;
};

/// The base directories in the interface's numbering (ui/app/shell/baseDir.ts holds the same table).
inline constexpr std::array<base_directory, 23> base_directories{{
    {1, "Audio", "$AUDIO"},
    {2, "Cache", "$CACHE"},
    {3, "Config", "$CONFIG"},
    {4, "Data", "$DATA"},
    {5, "LocalData", "$LOCALDATA"},
    {6, "Document", "$DOCUMENT"},
    {7, "Download", "$DOWNLOAD"},
    {8, "Picture", "$PICTURE"},
    {9, "Public", "$PUBLIC"},
    {10, "Video", "$VIDEO"},
    {11, "Resource", "$RESOURCE"},
    {12, "Temp", "$TEMP"},
    {13, "AppConfig", "$APPCONFIG"},
    {14, "AppData", "$APPDATA"},
    {15, "AppLocalData", "$APPLOCALDATA"},
    {16, "AppCache", "$APPCACHE"},
    {17, "AppLog", "$APPLOG"},
    {18, "Desktop", "$DESKTOP"},
    {19, "Executable", "$EXE"},
    {20, "Font", "$FONT"},
    {21, "Home", "$HOME"},
    {22, "Runtime", "$RUNTIME"},
    {23, "Template", "$TEMPLATE"},
}};

/// The base directory with that number, or null.
[[nodiscard]] auto find_base_directory(int64_t number) -> const base_directory*;

/// The folder of base directory `number` now, or "unknown base directory {number}".
[[nodiscard]] auto resolve_base_directory_number(int64_t number) -> result<std::string>;

/// Log levels as the interface numbers them (ui/app/shell/core.ts `LogLevel`).
struct log_level_entry {
    int number;
    std::string_view name;
};
inline constexpr std::array<log_level_entry, 5> log_levels{{
    {1, "Trace"}, {2, "Debug"}, {3, "Info"}, {4, "Warn"}, {5, "Error"}}};

/// Events of the window service. The page answers a close request by calling "plugin:window|destroy"
/// (close) or by emitting `close_vetoed_event` (stay open); the payload of a close request has a
/// `preventDefault()` for the page's listeners.
inline constexpr const char* close_requested_event = "window://close-requested";
inline constexpr const char* close_vetoed_event = "window://close-vetoed";
/// Sent with {label, width, height} whenever the window's size changes.
inline constexpr const char* resized_event = "window://resized";

}  // namespace zt::shell::services
