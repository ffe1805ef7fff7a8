#pragma once
//! Standard services whose own implementation has not landed yet: each registers under its name and
//! initialises with nothing to do; its commands answer "Command {} not found". A service's page
//! script (dialog, opener) is injected all the same.

#include <string>

#include "shell/plugin.hpp"

namespace zt::shell::services {

class registered_only final : public plugin {
public:
    explicit registered_only(std::string name, std::string page_script = {})
        : name_(std::move(name)), script_(std::move(page_script)) {}
    [[nodiscard]] auto name() const -> std::string override { return name_; }
    [[nodiscard]] auto page_script() const -> std::string override { return script_; }

private:
    std::string name_;
    std::string script_;
};

}  // namespace zt::shell::services
