#pragma once
//! The service "deep-link": the configured link schemes, their registration with the desktop the
//! XDG way, and the current deep link taken from a launch's command line.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace zt::shell {

/// Writes the desktop entry `<data_home>/applications/<identifier>.desktop` (creating or extending
/// its MimeType with x-scheme-handler/<scheme>) and makes it the default handler of the scheme in
/// `<config_home>/mimeapps.list`, keeping every other line of both files.
auto register_link_scheme(const std::string& scheme, const std::string& identifier, const std::string& app_name,
                          const std::filesystem::path& executable, const std::filesystem::path& data_home,
                          const std::filesystem::path& config_home) -> result<void>;

/// The Exec= value that starts `executable` with one link: the path quoted as desktop entries
/// require, then "%u".
[[nodiscard]] auto desktop_exec_line(const std::filesystem::path& executable) -> std::string;

/// The full path of the running program (/proc/self/exe).
[[nodiscard]] auto current_executable() -> result<std::filesystem::path>;

/// The scheme of an absolute URL ("zentrove" of "zentrove://login?token=x"), lower case; absent when
/// the text is no URL.
[[nodiscard]] auto url_scheme(std::string_view text) -> std::optional<std::string>;

class deep_link_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "deep-link"; }
    /// Takes the configured schemes and applies the command-line rule to the process's own arguments.
    auto setup(application& app) -> result<void> override;
    /// "get_current": the current deep links as a list of texts, or null.
    void handle(const plugin_call& call, reply answer) override;

    /// Registers every configured scheme in order, stopping at the first failure.
    auto register_all() -> result<void>;

    /// The command-line rule for the program's own start: exactly the executable and one more
    /// argument, which is a URL of a configured scheme, becomes the only current deep link and is
    /// emitted as "deep-link://new-url" with a one-element list. Answers whether it did. Any other
    /// list changes nothing.
    auto handle_cli_args(application& app, const std::vector<std::string>& args) -> bool;
    /// The same rule for the arguments a second launch hands over: the link is emitted, once, and
    /// the current links stay those the program was started with.
    auto forward_cli_args(application& app, const std::vector<std::string>& args) -> bool;

    [[nodiscard]] auto current() const -> std::optional<std::vector<std::string>>;
    [[nodiscard]] auto schemes() const -> std::vector<std::string> { return schemes_; }

private:
    [[nodiscard]] auto link_of(const std::vector<std::string>& args) const -> std::optional<std::string>;

    std::vector<std::string> schemes_;
    std::string identifier_;
    std::string app_name_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::string>> current_;
};

}  // namespace zt::shell
