#pragma once
//! One synchronisation run over an object store (the S3 client in the program, any store in tests).

#include <memory>

#include "s3_sync/s3_client.hpp"
#include "s3_sync/s3_sync.hpp"

namespace zt::s3_sync {

/// The default data folder: the storage module's data folder.
[[nodiscard]] auto default_data_root() -> result<std::filesystem::path>;

/// Runs the synchronisation with `store` in place of a client built from `config` (when not null).
/// Takes no guard of its own; `s3_sync` keeps runs to one at a time.
[[nodiscard]] auto sync_bucket(const app_ptr& app, const s3_config& config, const run_options& options,
                               std::unique_ptr<object_store> store = nullptr) -> result<sync_result>;

}  // namespace zt::s3_sync
