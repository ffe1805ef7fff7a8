/*
 * Exercises whole-file reads and writes that replace a file in one step. A staged_file collects
 * bytes in a temporary file beside its target through append or append_file, may be closed early
 * with finish, and reaches the target's name only at commit. Dropping it or failing a step removes
 * the temporary file and leaves the old target as it was. write_file_atomic gives the same result
 * in one call, from a string or from a chunk_reader. Each test works in a temp_home of its own,
 * and many count the files left there to detect leftovers.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "tests/common/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
using zt::testing::read_text;
using zt::testing::snapshot;
using zt::testing::temp_home;
using zt::testing::write_text;

TEST(write_file_atomic, creates_and_replaces_without_leftovers) {
    temp_home home;
    const auto target = home.root() / "file.json";
    ASSERT_TRUE(zt::write_file_atomic(target, "first"));
    EXPECT_EQ(read_text(target), "first");
    ASSERT_TRUE(zt::write_file_atomic(target, std::string("sec\0ond", 7)));
    EXPECT_EQ(read_text(target), std::string("sec\0ond", 7));
    ASSERT_TRUE(zt::write_file_atomic(target, ""));
    EXPECT_EQ(read_text(target), "");
    EXPECT_EQ(snapshot(home.root()).count("file.json"), 1u);
    // Counting regular files finds a leftover temporary file whatever its name is.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(home.root())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// The parent folder is a precondition: it is not created on demand, and the caller gets the
// system's own error text.
TEST(write_file_atomic, missing_folder_fails_with_the_system_text_and_creates_nothing) {
    temp_home home;
    auto r = zt::write_file_atomic(home.root() / "missing" / "file.json", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "No such file or directory");
    EXPECT_FALSE(fs::exists(home.root() / "missing"));
}

// Writing through the link would change "victim". Replacing the name "link" leaves the victim
// alone and turns the link into a regular file.
TEST(write_file_atomic, a_link_is_replaced_not_written_through) {
    temp_home home;
    write_text(home.root() / "victim", "keep");
    fs::create_symlink(home.root() / "victim", home.root() / "link");
    ASSERT_TRUE(zt::write_file_atomic(home.root() / "link", "new"));
    EXPECT_EQ(read_text(home.root() / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(home.root() / "link"));
    EXPECT_EQ(read_text(home.root() / "link"), "new");
}

TEST(write_file_atomic, a_folder_in_the_way_is_an_error_and_stays) {
    temp_home home;
    // The inner folder makes "dir" non-empty, so its survival shows that nothing was cleared to
    // make room for the file.
    fs::create_directories(home.root() / "dir" / "inner");
    auto r = zt::write_file_atomic(home.root() / "dir", "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_directory(home.root() / "dir" / "inner"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.root())) ++entries;
    EXPECT_EQ(entries, 5u);  // home, data, state, config, dir: no temporary file left
}

/// The bytes of `text` in pieces of at most `piece`, failing with `cut` once `fail_after` bytes went.
auto chunks_of(const std::string& text, std::size_t piece, std::size_t fail_after = std::string::npos) -> zt::chunk_reader {
    // The position sits behind a shared pointer because the lambda is not mutable and may be
    // copied; copies then go on from the same place.
    auto at = std::make_shared<std::size_t>(0);
    return [=](std::uint8_t* into, std::size_t room) -> zt::result<std::size_t> {
        // Tested before any copying, so a limit of 0 fails on the first call. With pieces of 1 and
        // a limit of 2, two calls deliver a byte each and the third answers "cut".
        if (*at >= fail_after) return zt::fail("cut", zt::error_kind::io);
        // The smallest of the four limits wins. At the end of the text the remainder is 0, and
        // returning 0 tells the writer that no more bytes follow. The last term hands over exactly
        // fail_after bytes before the failure.
        const std::size_t n = std::min({room, piece, text.size() - *at, fail_after - *at});
        std::memcpy(into, text.data() + *at, n);
        *at += n;
        return n;
    };
}

TEST(write_file_atomic, bytes_that_arrive_in_pieces_are_written_whole) {
    temp_home home;
    const auto target = home.root() / "file.bin";
    // Empty, one small piece, uneven pieces, and more than one of the writer's chunks.
    const struct {
        std::size_t size, piece;
    } rows[] = {{0, 10}, {3, 10}, {100000, 7777}, {(3u << 20) + 5, std::size_t{1} << 22}};
    // In the last row the piece of 4 MiB exceeds the 3 MiB and 5 bytes of text, so the room
    // offered by the writer sets the size of each read.
    for (const auto& r : rows) {
        std::string bytes(r.size, '\0');
        // The values run 7, 38, 69 and so on through all 256 bytes before repeating, so NUL and
        // high bytes are written as well.
        for (std::size_t i = 0; i < r.size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 255);
        auto w = zt::write_file_atomic(target, chunks_of(bytes, r.piece));
        ASSERT_TRUE(w) << r.size << ": " << w.error().message;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(read_text(target) == bytes) << r.size;
    }
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(home.root())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST(write_file_atomic, bytes_that_stop_short_leave_the_old_file_and_answer_their_own_error) {
    temp_home home;
    const auto target = home.root() / "file.bin";
    write_text(target, "old contents");
    const std::string bytes(3u << 20, 'x');
    // The source stops before its first byte, within its first piece, and after 32 full pieces of
    // 65536 bytes, when much has already been delivered.
    for (const std::size_t after : {std::size_t{0}, std::size_t{1000}, std::size_t{2u << 20}}) {
        auto w = zt::write_file_atomic(target, chunks_of(bytes, 65536, after));
        ASSERT_FALSE(w) << after;
        EXPECT_EQ(w.error().message, "cut") << after;
        EXPECT_EQ(read_text(target), "old contents") << after;
    }
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(home.root())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "a temporary file was left";
    // Into a missing folder: the system's text, as for bytes given whole.
    auto missing = zt::write_file_atomic(home.root() / "missing" / "f", chunks_of("x", 1));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST(staged_file, replaces_the_file_at_its_commit_and_leaves_it_when_dropped_or_failed) {
    temp_home home;
    const auto target = home.root() / "file.bin";
    // A count of 1 means that only the target is there, with no temporary file beside it.
    const auto files = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(home.root())) n += e.is_regular_file();
        return n;
    };
    write_text(target, "old");
    {
        // Dropped before its commit: the old file stays, the temporary one goes.
        auto f = zt::staged_file::open(target);
        ASSERT_TRUE(f);
        ASSERT_TRUE((*f)->append("new"));
        EXPECT_TRUE(fs::exists((*f)->temporary()));
        EXPECT_EQ(read_text(target), "old");
    }
    // The writer went out of scope with the block above, and its destructor removed the temporary
    // file.
    EXPECT_EQ(files(), 1u);
    {
        // A step that fails ends the file: nothing after it is taken, the old file stays.
        auto f = zt::staged_file::open(target);
        ASSERT_TRUE(f);
        auto w = (*f)->append(chunks_of("xyz", 1, 2));
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().message, "cut");
        // The temporary file is already gone while the writer still exists; cleaning up does not
        // wait for the destructor.
        EXPECT_FALSE(fs::exists((*f)->temporary()));
        EXPECT_FALSE((*f)->append("more"));
        EXPECT_FALSE((*f)->commit());
        EXPECT_EQ(read_text(target), "old");
    }
    EXPECT_EQ(files(), 1u);
    // Steps in order, then the commit.
    auto f = zt::staged_file::open(target);
    ASSERT_TRUE(f);
    const std::string big(3u << 20, 'b');
    ASSERT_TRUE((*f)->append("a"));
    ASSERT_TRUE((*f)->append(chunks_of(big, 65536)));
    // An empty append is accepted and adds nothing, so the result below is "a", the big block and
    // "c".
    ASSERT_TRUE((*f)->append(""));
    ASSERT_TRUE((*f)->append("c"));
    ASSERT_TRUE((*f)->commit());
    EXPECT_TRUE(read_text(target) == "a" + big + "c");
    EXPECT_FALSE((*f)->commit()) << "a second commit";
    // The arrow reaches the unique_ptr inside the result, so this destroys the writer itself. Its
    // destructor must not remove a file that has been committed.
    f->reset();
    EXPECT_EQ(files(), 1u);
    EXPECT_TRUE(read_text(target) == "a" + big + "c") << "the committed file was removed with its writer";
}

TEST(staged_file, finished_files_wait_for_their_commits_without_a_descriptor_each) {
    temp_home home;
    // The directory iterator holds a descriptor of its own while it counts. It does so in both
    // counts, so the comparison still holds.
    const auto open_descriptors = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const std::size_t before = open_descriptors();
    std::vector<std::unique_ptr<zt::staged_file>> files;
    for (int i = 0; i < 40; ++i) {
        auto f = zt::staged_file::open(home.root() / ("f" + std::to_string(i)));
        ASSERT_TRUE(f);
        ASSERT_TRUE((*f)->append("bytes " + std::to_string(i)));
        // Finishing ends the writing but not the transaction: the file gives up its descriptor
        // here and can still be committed later.
        ASSERT_TRUE((*f)->finish());
        EXPECT_FALSE((*f)->append("late")) << "a finished file takes no more bytes";
        EXPECT_FALSE((*f)->finish());
        files.push_back(std::move(*f));
    }
    // Forty files are waiting at this point, and the process holds no more descriptors than before
    // the first.
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(fs::exists(home.root() / "f0"));
    for (auto& f : files) ASSERT_TRUE(f->commit());
    EXPECT_EQ(read_text(home.root() / "f39"), "bytes 39");
    // A finished file dropped before its commit leaves nothing behind.
    const auto temporary = [&] {
        auto f = zt::staged_file::open(home.root() / "dropped");
        // EXPECT is needed here because ASSERT returns without a value, which a lambda that
        // returns a path does not allow.
        EXPECT_TRUE(f && (*f)->append("x") && (*f)->finish());
        // The path is returned by value, and the writer is destroyed as the lambda ends, so the
        // name outlives the file.
        return (*f)->temporary();
    }();
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(home.root() / "dropped"));
}

TEST(staged_file, copies_an_open_file_to_its_end) {
    temp_home home;
    // The extra 11 bytes leave a last block that is not full.
    std::string bytes((3u << 20) + 11, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 255);
    write_text(home.root() / "source", bytes);
    // From a file (the kernel copies) and from a pipe (through the buffer), each after a first part.
    int from_file = ::open((home.root() / "source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(from_file, 0);
    auto f = zt::staged_file::open(home.root() / "copy");
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->append("head:"));
    // The descriptor stays the caller's, who closes it afterwards. The copied bytes follow "head:"
    // instead of starting at the front of the file.
    ASSERT_TRUE((*f)->append_file(from_file));
    ::close(from_file);
    ASSERT_TRUE((*f)->commit());
    EXPECT_TRUE(read_text(home.root() / "copy") == "head:" + bytes);

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // A pipe holds far less than 3 MiB, so feeding it from this thread before reading would block
    // for good. Closing the write end is what gives the reader its end of file.
    std::thread feeder([&] {
        for (std::size_t at = 0; at < bytes.size(); at += 100000)
            ASSERT_TRUE(::write(pipe_ends[1], bytes.data() + at, std::min<std::size_t>(100000, bytes.size() - at)) > 0);
        ::close(pipe_ends[1]);
    });
    auto p = zt::staged_file::open(home.root() / "piped");
    ASSERT_TRUE(p);
    // EXPECT lets the test go on to the join. Returning here with the feeder still joinable would
    // end the process.
    EXPECT_TRUE((*p)->append_file(pipe_ends[0]));
    feeder.join();
    ::close(pipe_ends[0]);
    ASSERT_TRUE((*p)->commit());
    EXPECT_TRUE(read_text(home.root() / "piped") == bytes);
    // A source that cannot be read ends the file with the system's text.
    auto bad = zt::staged_file::open(home.root() / "bad");
    ASSERT_TRUE(bad);
    // -1 is never an open descriptor, so the read fails, and that failure also rules out the
    // commit below.
    auto r = (*bad)->append_file(-1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Bad file descriptor");
    EXPECT_FALSE((*bad)->commit());
    EXPECT_FALSE(fs::exists(home.root() / "bad"));
}

TEST(staged_file, new_files_take_the_umask_unless_their_mode_is_exact) {
    temp_home home;
    const auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // The mask keeps the permission and special bits and drops the file type.
        return st.st_mode & 07777;
    };
    // The umask belongs to the whole process, so the old value is kept and put back once the files
    // exist.
    const ::mode_t old = ::umask(077);
    ASSERT_TRUE(zt::write_file_atomic(home.root() / "plain", "x"));
    auto copy = zt::staged_file::open(home.root() / "copy", {.mode = 0640});
    ASSERT_TRUE(copy && (*copy)->commit());
    auto program = zt::staged_file::open(home.root() / "program", {.mode = 0755, .exact_mode = true});
    ASSERT_TRUE(program && (*program)->append("#!") && (*program)->commit());
    ::umask(old);
    EXPECT_EQ(mode_of(home.root() / "plain"), 0600u);
    // 0640 with the bits of 077 removed leaves 0600. The same umask would cut 0755 to 0700, but
    // exact_mode keeps all of 0755.
    EXPECT_EQ(mode_of(home.root() / "copy"), 0600u);
    EXPECT_EQ(mode_of(home.root() / "program"), 0755u);
}

TEST(staged_file, names_its_temporary_file_as_the_start_up_sweep_knows_it) {
    temp_home home;
    for (const char* name : {"m.json", ".index.json", "a"}) {
        auto f = zt::staged_file::open(home.root() / name);
        ASSERT_TRUE(f);
        const auto temporary = (*f)->temporary();
        // The temporary file shares the target's folder because a rename is atomic only within one
        // file system.
        EXPECT_EQ(temporary.parent_path(), home.root());
        const auto file_name = temporary.filename().native();
        EXPECT_TRUE(zt::is_staged_temporary(file_name, zt::hex_letters::lower_case)) << file_name;
        EXPECT_EQ(zt::staged_target_name(file_name), name);
    }
}

// The name must end in a dot, sixteen hex digits and ".tmp", with something before that dot.
// Fifteen digits, a "g", or an underscore in place of the dot are refused, as is a name made of
// the suffix alone.
TEST(is_staged_temporary, the_sweep_takes_lower_case_digits_only) {
    using zt::hex_letters;
    const struct {
        const char* name;
        bool lower, any;
    } rows[] = {
        {"m.0123456789abcdef.tmp", true, true},   {".m.0123456789abcdef.tmp", true, true},
        {"m.0123456789ABCDEF.tmp", false, true},  {"m.0123456789abcde.tmp", false, false},
        {"m.0123456789abcdeg.tmp", false, false}, {".0123456789abcdef.tmp", false, false},
        {"m_0123456789abcdef.tmp", false, false}, {"m.0123456789abcdef.tmp.bak", false, false},
        {"notes.tmp", false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(zt::is_staged_temporary(r.name, hex_letters::lower_case), r.lower) << r.name;
        EXPECT_EQ(zt::is_staged_temporary(r.name, hex_letters::any_case), r.any) << r.name;
    }
    // Only the suffix is taken off; the leading dot belongs to the target's name and stays.
    EXPECT_EQ(zt::staged_target_name(".m.0123456789abcdef.tmp"), ".m");
}

TEST(read_file, reads_whole_files_and_reports_missing_ones) {
    temp_home home;
    // The length of 5 takes in the NUL, and the 0xFF byte shows that the contents need not be
    // valid UTF-8.
    const std::string bytes("a\0b\xFF\n", 5);
    write_text(home.root() / "f", bytes);
    EXPECT_EQ(zt::read_file(home.root() / "f").value(), bytes);
    auto missing = zt::read_file(home.root() / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    EXPECT_EQ(missing.error().kind, zt::error_kind::not_found);
    // A folder is an error value, never an exception.
    auto folder = zt::read_file(home.root());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "Is a directory");
}

TEST(read_file, reads_every_size_whole_into_one_buffer) {
    temp_home home;
    // Empty, smaller than one read, exactly one read block, a large file, and a file whose stated
    // size is 0 although it has content (as files under /proc do).
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{65536}, std::size_t{3 * 1024 * 1024 + 17}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 255);
        write_text(home.root() / "f", bytes);
        auto text = zt::read_file(home.root() / "f");
        auto raw = zt::read_file_bytes(home.root() / "f");
        ASSERT_TRUE(text && raw) << size;
        EXPECT_EQ(*text, bytes) << size;
        EXPECT_EQ(std::string(raw->begin(), raw->end()), bytes) << size;
        // Capacity equal to size means that the buffer was made once at the right length, not
        // grown while reading.
        EXPECT_EQ(raw->capacity(), size) << "no growth copies for " << size;
    }
    auto status = zt::read_file_bytes("/proc/self/status");
    ASSERT_TRUE(status);
    // The stated size of 0 cannot be relied on here, so finding this entry shows that reading went
    // on to the real end of the file.
    EXPECT_NE(std::string(status->begin(), status->end()).find("VmRSS"), std::string::npos);
    EXPECT_EQ(zt::read_file_bytes(home.root() / "nope").error().kind, zt::error_kind::not_found);
}

}  // namespace
