#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "peers.hpp"
#include "s3_sync/keys.hpp"
#include "s3_sync/run.hpp"
#include "s3_sync/s3_client.hpp"
#include "s3_sync/s3_sync.hpp"
#include "s3_sync/state.hpp"

using namespace zt::s3_sync;
namespace fs = std::filesystem;
using strings = std::vector<std::string>;

namespace {

auto shared_front() -> zt::test::s3_front& {
    static zt::test::s3_front f;
    return f;
}

// Wraps a store and fails chosen operations, for the failures a healthy service never gives.
class failing_store final : public object_store {
public:
    failing_store(std::unique_ptr<object_store> inner, std::string fail_delete_of, bool fail_head, bool fail_put = false)
        : inner_(std::move(inner)), fail_delete_(std::move(fail_delete_of)), fail_head_(fail_head), fail_put_(fail_put) {}
    auto list_objects_v2(const std::string& b, const std::string& p, const std::optional<std::string>& t, std::optional<int> m)
        -> s3_result<list_page> override {
        return inner_->list_objects_v2(b, p, t, m);
    }
    auto put_object(const std::string& b, const std::string& k, std::string_view body) -> s3_result<void> override {
        if (fail_put_) return tl::unexpected(s3_request_error{request_error_kind::dispatch, "reset", {}, {}, 0, {}, {}});
        return inner_->put_object(b, k, body);
    }
    auto head_object(const std::string& b, const std::string& k) -> s3_result<std::optional<std::int64_t>> override {
        if (fail_head_) return tl::unexpected(s3_request_error{request_error_kind::timeout, "stalled", {}, {}, 0, {}, {}});
        return inner_->head_object(b, k);
    }
    auto get_object(const std::string& b, const std::string& k) -> s3_result<object_body> override { return inner_->get_object(b, k); }
    auto delete_object(const std::string& b, const std::string& k) -> s3_result<void> override {
        if (!fail_delete_.empty() && k.ends_with(fail_delete_))
            return tl::unexpected(s3_request_error{request_error_kind::service, "", "AccessDenied", "no", 403, {}, {}});
        return inner_->delete_object(b, k);
    }

private:
    std::unique_ptr<object_store> inner_;
    std::string fail_delete_;
    bool fail_head_;
    bool fail_put_;
};

class Sync : public ::testing::Test {
protected:
    zt::test::s3_front& front = shared_front();
    zt::test::temp_dir data;
    zt::test::temp_dir logs;
    std::shared_ptr<zt::recording_app> app = std::make_shared<zt::recording_app>();
    std::string prefix;
    s3_config config;
    run_options options;

    void SetUp() override {
        static int n = 0;
        prefix = fmt::format("t{}-{}/", ++n, ::getpid());
        config = {front.endpoint(), "us-east-1", zt::test::access_key, zt::test::secret_key, front.bucket(), "/" + prefix};
        options.data_root = [this]() -> zt::result<fs::path> { return data.path; };
        options.log_root = [this]() -> zt::result<fs::path> { return logs.path / "logs"; };
    }

    auto client() const { return make_s3_client({front.endpoint(), "us-east-1", zt::test::access_key, zt::test::secret_key, true}); }

    auto sync() -> sync_result {
        auto r = s3_sync(app, config, options);
        EXPECT_TRUE(r) << (r ? "" : r.error().message);
        return r ? *r : sync_result{};
    }

    void write_local(const std::string& rel, const std::string& text, int mtime_shift = 0) {
        auto p = data.path / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        if (mtime_shift) fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(mtime_shift));
    }
    auto read_local(const std::string& rel) const -> std::optional<std::string> {
        std::ifstream in(data.path / rel, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void put_remote(const std::string& rel, const std::string& text) const {
        zt::test::temp_dir d;
        std::ofstream(d.path / "body", std::ios::binary) << text;
        auto [rc, out] = front.aws({"s3api", "put-object", "--bucket", front.bucket(), "--key", prefix + rel, "--body", (d.path / "body").string()});
        ASSERT_EQ(rc, 0) << out;
    }
    auto get_remote(const std::string& rel) const -> std::optional<std::string> {
        auto r = client()->get_object(front.bucket(), prefix + rel);
        if (!r) return std::nullopt;
        return r->bytes;
    }
    auto remote_keys() const -> strings {
        auto page = client()->list_objects_v2(front.bucket(), prefix, std::nullopt, std::nullopt);
        strings keys;
        if (page)
            for (const auto& o : page->objects) keys.push_back(o.key.substr(prefix.size()));
        return keys;
    }
    auto state() const -> sync_state {
        auto text = zt::read_file(data.path / state_file_name);
        auto s = text ? parse_sync_state(*text) : std::nullopt;
        return s ? *s : sync_state{};
    }
    auto actions() const -> strings {
        strings out;
        for (const auto& e : app->events())
            if (e.event == "s3-sync-progress") out.push_back(e.payload["action"].get<std::string>() + ":" + e.payload["file"].get<std::string>());
        return out;
    }
    auto log_text() const -> std::string {
        fs::path newest;  // names sort by start time
        for (const auto& e : fs::directory_iterator(logs.path / "logs"))
            if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
        std::ifstream in(newest, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

}  // namespace

TEST_F(Sync, EmptyOnBothSides) {
    auto deletes = front.stats()["DELETE"].get<int>();
    auto r = sync();
    EXPECT_TRUE(r.uploaded.empty() && r.downloaded.empty() && r.deleted.empty() && r.local_deleted.empty() && r.errors.empty());
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(actions(), (strings{"scanning_local:", "scanning_remote:", "computing_diff:"}));
    EXPECT_EQ(front.stats()["DELETE"].get<int>() - deletes, 1);  // the legacy companion name, every run
    auto text = zt::read_file(data.path / state_file_name);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"files\": {}"), std::string::npos);
    EXPECT_NE(text->find("\"prefix\": \"" + prefix + "\""), std::string::npos);
    auto log = log_text();
    EXPECT_TRUE(log.starts_with("=== S3 Sync Log ===\nTime: ")) << log;
    EXPECT_NE(log.find("\nMode: three-way (local \xC3\x97 remote \xC3\x97 last-sync baseline)\nEndpoint: " + front.endpoint() +
                       "\nRegion: us-east-1\nBucket: zt-bucket\nPrefix: /" + prefix + "\nAccess Key: AKID...1234\n\n[scan_local] maps: 0 files\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[diff] uploads=0, downloads=0, deletes=0, local_deletes=0, skipped=0\n\n[baseline] saved 0 file(s)\n\n"
                       "=== Summary ===\nuploaded: 0\ndownloaded: 0\ndeleted: 0\nlocal_deleted: 0\nskipped: 0\nerrors: 0\ntotal duration: "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("[upload]"), std::string::npos);
    EXPECT_EQ(log.find(zt::test::secret_key), std::string::npos);
}

TEST_F(Sync, FirstUploadThenUnchangedRerun) {
    write_local("maps/a.json", "{\"a\":1}");
    write_local("trash/t.json", "{}");
    write_local("images/m1/p.png", std::string(3000, 'x'));
    write_local("notes.txt", "outside the synchronised folders");
    auto r = sync();
    EXPECT_EQ(r.uploaded, (strings{"images/m1/p.png", "maps/a.json", "trash/t.json"}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(remote_keys(), (strings{"images/m1/p.png", "maps/a.json", "trash/t.json"}));
    EXPECT_EQ(get_remote("maps/a.json"), "{\"a\":1}");
    auto [rc, out] = front.aws({"s3", "ls", "--recursive", "s3://" + front.bucket() + "/" + prefix});
    EXPECT_NE(out.find(prefix + "images/m1/p.png"), std::string::npos) << out;

    auto events = app->events();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
    for (const auto& e : events)
        if (e.payload["action"] == "upload") counts.emplace_back(e.payload["current"], e.payload["total"]);
    EXPECT_EQ(counts, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}, {3, 3}}));
    // The interface receives the record's members in their written order.
    for (const auto& e : events) {
        if (e.event == "s3-sync-progress") {
            EXPECT_TRUE(std::regex_match(e.wire, std::regex(R"re(\{"action":"[a-z_]+","file":".*","current":\d+,"total":\d+\})re")))
                << e.wire;
        }
    }
    auto s = state();
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files["images/m1/p.png"].size, 3000u);
    EXPECT_GT(s.files["maps/a.json"].remote_mtime, 0);

    auto puts = front.stats()["PUT"].get<int>();
    auto gets = front.stats()["GET"].get<int>();
    app = std::make_shared<zt::recording_app>();
    auto again = sync();
    EXPECT_TRUE(again.uploaded.empty() && again.downloaded.empty() && again.deleted.empty() && again.local_deleted.empty());
    EXPECT_EQ(again.skipped, 3u);
    EXPECT_EQ(front.stats()["PUT"].get<int>(), puts);
    EXPECT_EQ(front.stats()["GET"].get<int>(), gets);
    EXPECT_EQ(actions().size(), 3u);
}

TEST_F(Sync, FirstDownloadCreatesFolders) {
    put_remote("maps/b.json", "{\"b\":2}");
    put_remote("images/m9/pic.png", "PNG");
    put_remote("notes/a.txt", "not ours");
    auto r = sync();
    EXPECT_EQ(r.downloaded, (strings{"images/m9/pic.png", "maps/b.json"}));
    EXPECT_EQ(read_local("images/m9/pic.png"), "PNG");
    EXPECT_EQ(read_local("maps/b.json"), "{\"b\":2}");
    EXPECT_FALSE(fs::exists(data.path / "notes"));
    EXPECT_EQ(state().files.size(), 2u);
    auto log = log_text();
    EXPECT_NE(log.find("  notes/a.txt (8 bytes, mtime="), std::string::npos) << log;
    EXPECT_NE(log.find("  DOWNLOAD maps/b.json\n"), std::string::npos);
    EXPECT_NE(log.find("[download] maps/b.json OK ("), std::string::npos);
    // Nothing left behind by the download's temporary file.
    for (const auto& e : fs::recursive_directory_iterator(data.path))
        EXPECT_FALSE(e.path().filename().string().ends_with(".s3-sync-part")) << e.path();
    auto again = sync();
    EXPECT_TRUE(again.downloaded.empty() && again.deleted.empty());
    EXPECT_TRUE(get_remote("notes/a.txt"));
}

TEST_F(Sync, EditsAndDeletionsOnEitherSide) {
    for (const char* f : {"maps/local-edit.json", "maps/remote-edit.json", "maps/local-gone.json", "maps/remote-gone.json", "images/m/last.png"})
        write_local(f, "original");
    ASSERT_EQ(sync().uploaded.size(), 5u);

    write_local("maps/local-edit.json", "edited here", 5);
    put_remote("maps/remote-edit.json", "edited there");
    fs::remove(data.path / "maps/local-gone.json");
    ASSERT_TRUE(client()->delete_object(front.bucket(), prefix + "maps/remote-gone.json"));
    ASSERT_TRUE(client()->delete_object(front.bucket(), prefix + "images/m/last.png"));
    auto r = sync();
    EXPECT_EQ(r.uploaded, strings{"maps/local-edit.json"});
    EXPECT_EQ(r.downloaded, strings{"maps/remote-edit.json"});
    EXPECT_EQ(r.deleted, strings{"maps/local-gone.json"});
    EXPECT_EQ(r.local_deleted, (strings{"images/m/last.png", "maps/remote-gone.json"}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(get_remote("maps/local-edit.json"), "edited here");
    EXPECT_EQ(read_local("maps/remote-edit.json"), "edited there");
    EXPECT_FALSE(get_remote("maps/local-gone.json"));
    EXPECT_FALSE(fs::exists(data.path / "maps/remote-gone.json"));
    EXPECT_FALSE(fs::exists(data.path / "images/m"));  // the map's last image took its folder along
    EXPECT_EQ(state().files.size(), 2u);
    auto again = sync();
    EXPECT_EQ(again.skipped, 2u);
    EXPECT_TRUE(again.uploaded.empty() && again.downloaded.empty() && again.deleted.empty() && again.local_deleted.empty());
}

TEST_F(Sync, BothSidesChangedNewerWins) {
    write_local("maps/local-wins.json", "v1");
    write_local("maps/remote-wins.json", "v1");
    ASSERT_EQ(sync().uploaded.size(), 2u);
    put_remote("maps/local-wins.json", "remote v2");
    put_remote("maps/remote-wins.json", "remote v2");
    write_local("maps/local-wins.json", "local v2", 3600);
    write_local("maps/remote-wins.json", "local v2", -3600);
    auto r = sync();
    EXPECT_EQ(r.uploaded, strings{"maps/local-wins.json"});
    EXPECT_EQ(r.downloaded, strings{"maps/remote-wins.json"});
    EXPECT_EQ(get_remote("maps/local-wins.json"), "local v2");
    EXPECT_EQ(read_local("maps/remote-wins.json"), "remote v2");
}

TEST_F(Sync, FailedScanFreezesItsFolder) {
    write_local("trash/t.json", "t");
    write_local("maps/m.json", "m");
    ASSERT_EQ(sync().uploaded.size(), 2u);
    fs::remove_all(data.path / "trash");
    std::ofstream(data.path / "trash") << "a file where the folder was";
    put_remote("trash/new.json", "n");
    auto r = sync();
    EXPECT_EQ(r.errors, strings{"Walk trash: read_dir error: Not a directory"});
    EXPECT_TRUE(r.deleted.empty() && r.downloaded.empty());
    EXPECT_TRUE(get_remote("trash/t.json"));
    EXPECT_EQ(state().files.count("trash/t.json"), 1u);  // carried over unchanged
    EXPECT_NE(log_text().find("[scan_local] trash: ERROR - read_dir error: Not a directory"), std::string::npos);
}

TEST_F(Sync, NeverWritesThroughALink) {
    zt::test::temp_dir outside;
    fs::create_directories(data.path / "images");
    fs::create_directory_symlink(outside.path, data.path / "images/m2");
    put_remote("images/m2/p.png", "payload");
    write_local("maps/ok.json", "x");
    auto r = sync();
    EXPECT_TRUE(fs::is_empty(outside.path));
    EXPECT_TRUE(r.downloaded.empty());
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(std::find_if(r.errors.begin(), r.errors.end(), [](const std::string& e) { return e.starts_with("Write images/m2/p.png: "); }),
              r.errors.end());
}

// A user who keeps "maps" and "images" on another disk links them into the data folder: every step
// follows those links, writes stay inside their targets, and links further down stay skipped.
TEST_F(Sync, LinkedTopFoldersAreFollowedByEveryStep) {
    zt::test::temp_dir disk;
    zt::test::temp_dir outside;
    std::ofstream(outside.path / "private.txt") << "not for the bucket";
    fs::create_directories(disk.path / "maps");
    fs::create_directories(disk.path / "images/m1");
    fs::create_directory_symlink(disk.path / "maps", data.path / "maps");
    fs::create_directory_symlink(disk.path / "images", data.path / "images");
    std::ofstream(disk.path / "maps/here.json") << "local map";
    std::ofstream(disk.path / "images/m1/p.png") << "local picture";
    fs::create_symlink(outside.path / "private.txt", disk.path / "maps/leak.json");
    fs::create_directory_symlink(outside.path, disk.path / "images/m3");
    put_remote("maps/there.json", "remote map");
    put_remote("images/m2/q.png", "remote picture");
    put_remote("images/m3/x.png", "not through the inner link");

    auto r = sync();
    EXPECT_EQ(r.uploaded, (strings{"images/m1/p.png", "maps/here.json"}));
    EXPECT_EQ(r.downloaded, (strings{"images/m2/q.png", "maps/there.json"}));
    ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(r.errors);
    EXPECT_TRUE(r.errors[0].starts_with("Write images/m3/x.png: ")) << r.errors[0];
    EXPECT_EQ(get_remote("maps/here.json"), "local map");
    EXPECT_FALSE(get_remote("maps/leak.json"));
    EXPECT_EQ(zt::read_file(disk.path / "maps/there.json").value_or(""), "remote map");
    EXPECT_EQ(zt::read_file(disk.path / "images/m2/q.png").value_or(""), "remote picture");
    EXPECT_TRUE(fs::is_symlink(data.path / "maps") && fs::is_symlink(data.path / "images"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path), fs::directory_iterator()), 1) << "nothing written outside";

    // Deleted in the bucket: the local copy goes, inside the link's target.
    ASSERT_TRUE(client()->delete_object(front.bucket(), prefix + "maps/there.json"));
    auto again = sync();
    EXPECT_EQ(again.local_deleted, strings{"maps/there.json"});
    EXPECT_FALSE(fs::exists(disk.path / "maps/there.json"));
    EXPECT_TRUE(fs::exists(disk.path / "maps/here.json"));
    EXPECT_EQ(again.errors, strings{"Write images/m3/x.png: the target folder is a symbolic link; not writing through it"});
}

// A linked folder whose disk is not there is no empty folder: nothing is deleted from the bucket.
TEST_F(Sync, ALinkedFolderThatLeadsNowhereDeletesNothing) {
    zt::test::temp_dir disk;
    fs::create_directories(disk.path / "maps");
    fs::create_directory_symlink(disk.path / "maps", data.path / "maps");
    std::ofstream(disk.path / "maps/kept.json") << "kept";
    ASSERT_EQ(sync().uploaded, strings{"maps/kept.json"});
    fs::remove_all(disk.path / "maps");  // the disk is unplugged
    auto r = sync();
    EXPECT_TRUE(r.deleted.empty());
    EXPECT_EQ(r.errors, strings{"Walk maps: read_dir error: No such file or directory"});
    EXPECT_EQ(get_remote("maps/kept.json"), "kept");
    EXPECT_EQ(state().files.count("maps/kept.json"), 1u);
}

TEST_F(Sync, LinksAreNeverSynchronisedEitherWay) {
    zt::test::temp_dir outside;
    std::ofstream(outside.path / "private.txt") << "not for the bucket";
    fs::create_directories(data.path / "maps");
    fs::create_symlink(outside.path / "private.txt", data.path / "maps/leak.json");
    fs::create_directories(data.path / "images/m1");
    fs::create_symlink(outside.path / "private.txt", data.path / "images/m1/kept.png");
    put_remote("images/m1/kept.png", "remote picture");
    write_local("maps/ok.json", "x");
    auto r = sync();
    EXPECT_EQ(get_remote("maps/ok.json"), "x");
    EXPECT_FALSE(get_remote("maps/leak.json"));
    // The local link stays a link to the same file, and that file keeps its text.
    EXPECT_TRUE(fs::is_symlink(data.path / "images/m1/kept.png"));
    EXPECT_EQ(zt::read_file(outside.path / "private.txt").value_or(""), "not for the bucket");
    EXPECT_NE(std::find_if(r.errors.begin(), r.errors.end(), [](const std::string& e) { return e.starts_with("Write images/m1/kept.png: "); }),
              r.errors.end());
}

TEST_F(Sync, FailuresKeepTheBaselineHonest) {
    write_local("maps/a.json", "a");
    write_local("maps/b.json", "b");
    ASSERT_EQ(sync().uploaded.size(), 2u);
    fs::remove(data.path / "maps/a.json");
    write_local("maps/c.json", "c");
    auto store = std::make_unique<failing_store>(client(), "maps/a.json", true);
    auto r = sync_bucket(app, config, options, std::move(store));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->uploaded, strings{"maps/c.json"});
    EXPECT_EQ(r->errors, strings{"Delete maps/a.json: service error"});
    auto s = state();
    EXPECT_EQ(s.files.count("maps/a.json"), 1u);  // the deletion is planned again next time
    EXPECT_EQ(s.files["maps/c.json"].remote_mtime, 0);
    auto log = log_text();
    for (const char* l : {"\n  UPLOAD  maps/c.json\n  DELETE  maps/a.json\n\n", "\n[upload] maps/c.json OK (", ", remote_mtime=0)\n",
                          "\n[upload] 1 files total, ", "\n[delete] maps/a.json ERROR - service error\n[delete] 1 files total, ",
                          "\n[baseline] saved 3 file(s)\n\n=== Summary ===\nuploaded: 1\ndownloaded: 0\ndeleted: 0\nlocal_deleted: 0\nskipped: 1\n"
                          "errors: 1\n  ERROR: Delete maps/a.json: service error\ntotal duration: "})
        EXPECT_NE(log.find(l), std::string::npos) << l << "\n---\n" << log;
    auto again = sync();
    EXPECT_EQ(again.deleted, strings{"maps/a.json"});
    EXPECT_EQ(again.downloaded, strings{"maps/c.json"});  // remote_mtime 0 reads as changed remotely
}

TEST_F(Sync, AStateThatCannotBeSavedIsAnErrorAndTheNextPlanStartsAfresh) {
    write_local("maps/a.json", "a");
    ASSERT_EQ(sync().uploaded, strings{"maps/a.json"});
    ASSERT_EQ(state().files.size(), 1u);

    // The new baseline's file goes missing before it takes its name (as on a disk that fails it).
    write_local("maps/b.json", "b");
    app->on_emit = [&](const zt::recording_app::emitted& e) {
        if (e.payload.value("action", "") != "upload") return;
        for (const auto& f : fs::directory_iterator(data.path))
            if (f.path().filename().string().starts_with(std::string(state_file_name) + ".")) fs::remove(f.path());
    };
    auto r = sync();
    app->on_emit = nullptr;
    EXPECT_EQ(r.uploaded, strings{"maps/b.json"});
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.errors[0].starts_with(state_not_saved_prefix)) << r.errors[0];
    EXPECT_NE(log_text().find("\n[baseline] ERROR - 2 file(s) not saved: "), std::string::npos) << log_text();
    // The old baseline no longer describes either side: it is gone, and the next run plans afresh,
    // deleting nothing although a.json went away locally meanwhile.
    EXPECT_FALSE(fs::exists(data.path / state_file_name));
    fs::remove(data.path / "maps/a.json");
    auto next = sync();
    EXPECT_TRUE(next.errors.empty());
    EXPECT_TRUE(next.deleted.empty() && next.local_deleted.empty() && next.uploaded.empty());
    EXPECT_EQ(next.downloaded, strings{"maps/a.json"});
    EXPECT_EQ(state().files.size(), 2u);

    // A folder where the state file belongs: the run ends its transfers, says the state was not
    // saved, and leaves the folder alone.
    fs::remove(data.path / state_file_name);
    fs::create_directories(data.path / state_file_name / "inside");
    write_local("maps/c.json", "c");
    auto blocked = sync();
    EXPECT_EQ(blocked.uploaded, strings{"maps/c.json"});
    ASSERT_EQ(blocked.errors.size(), 1u);
    EXPECT_TRUE(blocked.errors[0].starts_with(state_not_saved_prefix)) << blocked.errors[0];
    EXPECT_TRUE(fs::is_directory(data.path / state_file_name / "inside"));
    auto leftovers = 0;
    for (const auto& f : fs::directory_iterator(data.path)) leftovers += f.path().filename().string().ends_with(".tmp");
    EXPECT_EQ(leftovers, 0);
}

TEST_F(Sync, ApplicationLogRecordsAndProgressCounters) {
    zt::test::temp_dir app_logs;
    ASSERT_TRUE(zt::log::init({.folder = app_logs.path, .max_level = zt::log::level::debug, .to_stdout = false}));
    write_local("maps/up.json", "u");
    put_remote("maps/down.json", "d");
    auto r = sync();
    zt::log::shutdown();
    (void)zt::log::init({.folder = app_logs.path / "after", .to_stdout = true});  // back to Info
    zt::log::shutdown();
    EXPECT_EQ(r.uploaded.size() + r.downloaded.size(), 2u);
    auto text = zt::read_file(app_logs.path / "Zentrove.log");
    ASSERT_TRUE(text);
    for (const char* l : {"[app_lib::s3_sync][INFO] [S3] Starting bidirectional sync (three-way)\n",
                          "[app_lib::s3_sync][DEBUG] [S3] Access key: AKID...1234\n",
                          "[app_lib::s3_sync][INFO] [S3] Sync complete: uploaded=1, downloaded=1, deleted=0, local_deleted=0, skipped=0, errors=0\n"})
        EXPECT_NE(text->find(l), std::string::npos) << l << "\n---\n" << *text;
    EXPECT_EQ(text->find(zt::test::secret_key), std::string::npos);

    std::vector<std::tuple<std::string, std::string, std::uint32_t, std::uint32_t>> seen;
    for (const auto& e : app->events())
        seen.emplace_back(e.payload["action"], e.payload["file"], e.payload["current"], e.payload["total"]);
    using row = std::tuple<std::string, std::string, std::uint32_t, std::uint32_t>;
    EXPECT_EQ(seen, (std::vector<row>{{"scanning_local", "", 0, 0}, {"scanning_remote", "", 0, 0}, {"computing_diff", "", 0, 0},
                                      {"upload", "maps/up.json", 1, 2}, {"download", "maps/down.json", 2, 2}}));
}

TEST_F(Sync, ListingOrDataFolderFailureEndsTheRun) {
    auto bad = config;
    bad.endpoint = "http://127.0.0.1:9";
    auto r = s3_sync(app, bad, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "list_objects error: dispatch failure");
    EXPECT_FALSE(fs::exists(data.path / state_file_name));
    EXPECT_FALSE(fs::exists(logs.path / "logs"));
    EXPECT_EQ(actions(), (strings{"scanning_local:", "scanning_remote:"}));

    run_options no_root = options;
    no_root.data_root = []() -> zt::result<fs::path> { return zt::fail("Failed to get app data dir: no home"); };
    EXPECT_EQ(s3_sync(app, config, no_root).error().message, "Failed to get app data dir: no home");
}

TEST_F(Sync, OneSynchronisationAtATime) {
    for (int i = 0; i < 3; ++i) write_local(fmt::format("maps/{}.json", i), "x");
    front.configure({{"putDelayMs", 300}});
    std::atomic<bool> uploading{false};
    app->on_emit = [&](const zt::recording_app::emitted& e) {
        if (e.payload.value("action", "") == "upload") uploading = true;
    };
    std::thread first([&] { EXPECT_TRUE(s3_sync(app, config, options)); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!uploading && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = s3_sync(std::make_shared<zt::recording_app>(), config, options);
    first.join();
    front.configure({{"putDelayMs", 0}});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "A synchronisation is already running");
    EXPECT_TRUE(s3_sync(app, config, options));  // free again afterwards
}

TEST_F(Sync, FileChangedDuringUploadIsSentAgain) {
    write_local("maps/busy.json", "first version");
    front.configure({{"putDelayMs", 600}});
    std::thread editor;
    app->on_emit = [&](const zt::recording_app::emitted& e) {
        if (e.payload.value("action", "") != "upload") return;
        editor = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            write_local("maps/busy.json", "second, longer version", 7);
        });
    };
    auto r = sync();
    editor.join();
    front.configure({{"putDelayMs", 0}});
    EXPECT_EQ(r.uploaded, strings{"maps/busy.json"});
    app->on_emit = nullptr;
    auto again = sync();
    EXPECT_EQ(again.uploaded, strings{"maps/busy.json"});
    EXPECT_EQ(get_remote("maps/busy.json"), "second, longer version");
}

TEST_F(Sync, KilledHalfwayLosesNothing) {
    for (int i = 0; i < 12; ++i) write_local(fmt::format("maps/{:02}.json", i), fmt::format("map {}", i));
    for (int i = 0; i < 4; ++i) put_remote(fmt::format("trash/r{}.json", i), "remote");
    write_local("maps/.stale.json.deadbeef.s3-sync-part", "half a download");
    front.configure({{"putDelayMs", 150}});
    auto puts = front.stats()["PUT"].get<int>();
    zt::test::child run({ZT_SYNC_RUNNER, config.endpoint, config.access_key, config.secret_key, config.bucket, config.prefix,
                         data.path.string(), (logs.path / "logs").string()});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (front.stats()["PUT"].get<int>() - puts < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(run.pid(), SIGKILL);
    run.finish();
    // The upload that was on the wire still lands; let it, before the next run looks.
    while (front.stats()["pendingPuts"].get<int>() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    front.configure({{"putDelayMs", 0}});
    EXPECT_FALSE(fs::exists(data.path / state_file_name));  // killed before the end: no baseline

    auto r = sync();
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.downloaded.size(), 4u);
    EXPECT_FALSE(fs::exists(data.path / "maps/.stale.json.deadbeef.s3-sync-part"));
    auto keys = remote_keys();
    EXPECT_EQ(keys.size(), 16u);
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.ends_with(".s3-sync-part"); }), 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(get_remote(fmt::format("maps/{:02}.json", i)), fmt::format("map {}", i));
    auto again = sync();
    EXPECT_EQ(again.skipped, 16u);
    EXPECT_TRUE(again.uploaded.empty() && again.downloaded.empty() && again.deleted.empty() && again.local_deleted.empty());
}

TEST_F(Sync, EndpointCredentialsNeverReachTheLog) {
    auto with_user = config;
    with_user.endpoint = "http://user:hunter2@" + front.endpoint().substr(7);
    write_local("maps/a.json", "a");
    auto r = s3_sync(app, with_user, options);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->uploaded, strings{"maps/a.json"});
    auto log = log_text();
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_NE(log.find("Endpoint: http://***@127.0.0.1:"), std::string::npos) << log;
}

TEST_F(Sync, LocalEditsDuringTheRunAreKept) {
    write_local("maps/edited.json", "v1");
    write_local("maps/doomed.json", "v1");
    ASSERT_EQ(sync().uploaded.size(), 2u);
    put_remote("maps/edited.json", "remote v2");
    ASSERT_TRUE(client()->delete_object(front.bucket(), prefix + "maps/doomed.json"));
    // The user saves both maps after the scan, just before the run reaches them.
    app->on_emit = [&](const zt::recording_app::emitted& e) {
        auto action = e.payload.value("action", "");
        if (action == "download" || action == "local_delete") write_local(e.payload["file"], "saved meanwhile", 100);
    };
    auto r = sync();
    app->on_emit = nullptr;
    EXPECT_TRUE(r.downloaded.empty());
    EXPECT_TRUE(r.local_deleted.empty());
    EXPECT_EQ(r.errors, (strings{"Write maps/edited.json: the local file changed during the synchronisation",
                                 "Local delete maps/doomed.json: the local file changed during the synchronisation"}));
    EXPECT_EQ(read_local("maps/edited.json"), "saved meanwhile");
    EXPECT_EQ(read_local("maps/doomed.json"), "saved meanwhile");
    auto again = sync();
    EXPECT_EQ(again.uploaded, (strings{"maps/doomed.json", "maps/edited.json"}));
    EXPECT_EQ(get_remote("maps/edited.json"), "saved meanwhile");
}

TEST_F(Sync, FailedUploadsLeaveNoBaselineEntry) {
    write_local("maps/a.json", "a");
    write_local("maps/b.json", "b");
    auto r = sync_bucket(app, config, options, std::make_unique<failing_store>(client(), "", false, true));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->uploaded.empty());
    EXPECT_EQ(r->errors, (strings{"Upload maps/a.json: dispatch failure", "Upload maps/b.json: dispatch failure"}));
    EXPECT_TRUE(state().files.empty());
    auto log = log_text();
    EXPECT_NE(log.find("[upload] maps/b.json ERROR - dispatch failure\n[upload] 2 files total, "), std::string::npos) << log;
    EXPECT_EQ(sync().uploaded.size(), 2u);  // compared as if never synchronised
}

TEST_F(Sync, ImageFolderStaysWhileItHoldsImages) {
    write_local("images/k/a.png", "a");
    write_local("images/k/b.png", "b");
    ASSERT_EQ(sync().uploaded.size(), 2u);
    ASSERT_TRUE(client()->delete_object(front.bucket(), prefix + "images/k/a.png"));
    EXPECT_EQ(sync().local_deleted, strings{"images/k/a.png"});
    EXPECT_TRUE(fs::exists(data.path / "images/k/b.png"));
}

TEST_F(Sync, DefaultsToTheConfiguredDataFolderAndTheLogFolder) {
    zt::test::temp_dir xdg;
    auto app_dir = xdg.path / "data" / zt::paths::identifier;
    fs::create_directories(app_dir);
    std::ofstream(app_dir / "storage-config.json") << nlohmann::json{{"path", "  " + data.path.string() + " "}}.dump();
    ::setenv("XDG_DATA_HOME", (xdg.path / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (xdg.path / "state").c_str(), 1);
    write_local("maps/default.json", "d");
    auto r = s3_sync(app, config);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->uploaded, strings{"maps/default.json"});
    EXPECT_TRUE(fs::exists(data.path / state_file_name));
    auto logs_dir = xdg.path / "state" / zt::paths::identifier / "logs";
    ASSERT_TRUE(fs::exists(logs_dir));
    EXPECT_FALSE(fs::is_empty(logs_dir));
}
