#pragma once
//! Application-log records of the S3 synchronisation: target app_lib::s3_sync, text "[S3] {}".

#include <string_view>

#include "common/log.hpp"

namespace zt::s3_sync {

inline constexpr std::string_view log_target = "app_lib::s3_sync";

inline void log_info(std::string_view message) { zt::log::info(log_target, "[S3] {}", message); }
inline void log_error(std::string_view message) { zt::log::error(log_target, "[S3] {}", message); }
inline void log_debug(std::string_view message) { zt::log::debug(log_target, "[S3] {}", message); }

}  // namespace zt::s3_sync
