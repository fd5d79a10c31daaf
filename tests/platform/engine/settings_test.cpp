// The per-device settings file: round trips, atomic and durable replacement, and what
// a missing, unreadable, corrupt or odd file does: nothing stored is ever lost.
#include "platform/engine/settings.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_engine.h"

namespace enginetest {
namespace {
// Sees every fsync of this test program, so a test can check what a save makes durable
// and when.
std::function<void(int fd)> fsyncObserver;
}  // namespace
}  // namespace enginetest

// A definition in the program itself takes precedence over the C library's, so calls from the
// settings code land here. It needs C linkage to have the same symbol name.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  // RTLD_NEXT finds the next definition after this one, which is the library's. A plain call to
  // fsync would end up here again without end. The static keeps the result, so the lookup is done
  // once.
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  // The observer runs before the real sync and therefore sees the folder as it is at the moment of
  // the call. Calling an empty std::function would throw, hence the test.
  if (enginetest::fsyncObserver) enginetest::fsyncObserver(fd);
  return real(fd);
}

namespace enginetest {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A file that cannot be opened reads as an empty string. A missing file then shows up as a failed
// comparison, not as an exception.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// when this returns. Earlier content is replaced.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string brokenSettings(const std::string& name) { return FIXTURES "/broken/settings/" + name; }

// What a folder holds: each entry with its link target or its content.
std::vector<std::string> folderContents(const std::string& dir) {
  std::vector<std::string> entries;
  for (auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Links are tested first because is_directory() follows them, and a link to a file would be
    // read through. One test below links to /proc/self/mem, which must be listed by its target and
    // not opened.
    if (entry.is_symlink())
      entries.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
    else if (entry.is_directory())
      entries.push_back(name + "/");
    else
      entries.push_back(name + ": " + readAll(entry.path().string()));
  }
  // The order in which a folder is iterated is unspecified, and the tests compare whole lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Installs an observer for the length of a scope. The observers capture locals of their test by
// reference, so declare this after those locals: it is then destroyed first and clears the hook
// while they still exist. There is a single hook, so two of these must not overlap.
struct ObserveFsync {
  explicit ObserveFsync(std::function<void(int)> observer) { fsyncObserver = std::move(observer); }
  ~ObserveFsync() { fsyncObserver = nullptr; }
};

// Travels back through the same pipe as a check's findings. The caller compares against it to skip
// the test instead of failing it.
constexpr const char* kCannotLeaveRoot = "cannot leave root";

// Runs `check` in a child process, as an unprivileged user when asked and the tests run
// as root (root reads a file whatever its permission bits). Returns what the check
// found wrong; empty when all is well.
std::string inChildProcess(bool unprivileged, const std::function<std::string()>& check) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  // The child works on a copy of the memory. What the check does to lines_ or to a store never
  // reaches the parent, and neither would a failed EXPECT, so findings come back as text.
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    constexpr uid_t kNobody = 65534;
    // The order matters: setgroups and setgid need root's rights, which setuid gives up for good.
    // If one step fails, the rest are skipped and the check does not run.
    const bool dropped =
        !unprivileged || geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
    const std::string problems = dropped ? check() : kCannotLeaveRoot;
    const bool sent = write(channel[1], problems.data(), problems.size()) == static_cast<ssize_t>(problems.size());
    // Leaves without running destructors or returning to googletest. Otherwise the child would
    // tear down the fixture and go on with the remaining tests a second time.
    _exit(sent ? 0 : 1);
  }
  // As long as the parent holds a write end, the read loop below never sees the end of the data
  // and would hang.
  close(channel[1]);
  std::string problems;
  char buffer[512];
  // read gives 0 once the child has closed its end and -1 on an error, and both end the loop.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) problems.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  // Comes after the reading, because a child with more text than the pipe holds would block in
  // write while the parent waited for it.
  waitpid(child, &status, 0);
  // A child that crashed may have sent nothing, which would look like success. This makes the
  // result non-empty.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) problems += "the check did not finish";
  return problems;
}

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    log_.setEchoToStderr(false);
    // Keeps each log line as its level and text, such as "warning: ...", so tests can check the
    // level by the start of the line.
    log_.setListener([this](engine::LogLevel level, const std::string& text) {
      lines_.push_back(std::string(engine::logLevelName(level)) + ": " + text);
    });
  }

  ScratchDir scratch_;
  // Built from scratch_, which must therefore stay declared before it.
  const std::string path_ = scratch_.file("settings.json");
  engine::Log log_;
  std::vector<std::string> lines_;
};

TEST_F(SettingsTest, ValuesSurviveIntoAFreshStoreAndTheFileIsReplacedWhole) {
  {
    engine::SettingsStore store(path_, log_);
    store.setInt("highScore", 4200);
    store.setInt("sound", 0);
    store.setInt("highScore", 5100);
  }
  // Built after the first store is gone, so these values can have come from the file alone.
  engine::SettingsStore reread(path_, log_);
  EXPECT_EQ(reread.getInt("highScore"), 5100);
  EXPECT_EQ(reread.getInt("sound"), 0);
  EXPECT_EQ(reread.getInt("lives"), std::nullopt);
  EXPECT_EQ(reread.getInt("lives", 3), 3);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp")) << "the temporary file was renamed over";
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(SettingsTest, CorruptFileReadsEmptyWarnsOnceAndIsKeptAside) {
  // The text breaks off after a complete entry. The 12 must not be salvaged: a file that does not
  // parse counts as empty.
  const std::string garbage = "{\"highScore\": 12, oops";
  writeAll(path_, garbage);
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.getInt("highScore"), std::nullopt);
  EXPECT_EQ(store.getInt("sound"), std::nullopt);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_THAT(lines_[0], ::testing::StartsWith("warning: "));
  EXPECT_THAT(lines_[0], ::testing::HasSubstr(path_));

  // After this save the old text is found under the .corrupt name and the new value under the
  // original one.
  store.setInt("sound", 1);
  EXPECT_EQ(readAll(path_ + ".corrupt"), garbage);
  EXPECT_EQ(engine::SettingsStore(path_, log_).getInt("sound"), 1);
  EXPECT_EQ(lines_.size(), 1u) << "reported once";
}

TEST_F(SettingsTest, MissingFileReadsEmptyWithoutALogLine) {
  // Neither folder of this path exists. Reading does not mind, and the save has to create them
  // both.
  engine::SettingsStore store(scratch_.file("not/there/settings.json"), log_);
  EXPECT_EQ(store.getInt("highScore"), std::nullopt);
  store.setInt("highScore", 1);
  EXPECT_EQ(engine::SettingsStore(scratch_.file("not/there/settings.json"), log_).getInt("highScore"), 1);
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(SettingsTest, EveryCorruptFileIsKeptUnderItsOwnNumber) {
  const std::vector<std::string> garbage = {readAll(brokenSettings("corrupt.json")), "[1, 2", "{\"sound\": }"};
  for (const std::string& text : garbage) {
    // From the second round on, this overwrites the good file saved by the round before, so each
    // store starts from a corrupt file with one more kept copy beside it. The names run .corrupt,
    // .corrupt.1, .corrupt.2.
    writeAll(path_, text);
    engine::SettingsStore(path_, log_).setInt("sound", 1);
  }
  EXPECT_EQ(readAll(path_ + ".corrupt"), garbage[0]);
  EXPECT_EQ(readAll(path_ + ".corrupt.1"), garbage[1]);
  EXPECT_EQ(readAll(path_ + ".corrupt.2"), garbage[2]);
  EXPECT_EQ(engine::SettingsStore(path_, log_).getInt("sound"), 1);
  EXPECT_EQ(lines_.size(), garbage.size()) << "one warning for each corrupt file";
}

TEST_F(SettingsTest, AFolderAtTheSettingsPathIsLeftAloneWithAnError) {
  // A folder can be neither read as settings nor replaced by a file. It must also not be moved
  // aside the way a corrupt file is.
  fs::create_directory(path_);
  writeAll(path_ + "/keep.txt", "mine");
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.getInt("sound"), std::nullopt);
  store.setInt("sound", 1);
  EXPECT_EQ(store.getInt("sound"), 1) << "play goes on with the value kept in memory";
  // A second save that cannot reach the disk. The single line expected below shows that it is not
  // reported again.
  store.setInt("sound", 2);
  // The listing does not descend into folders, so the file inside is checked separately.
  EXPECT_EQ(folderContents(fs::path(path_).parent_path().string()), (std::vector<std::string>{"settings.json/"}));
  EXPECT_EQ(readAll(path_ + "/keep.txt"), "mine");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_THAT(lines_[0], StartsWith("error: "));
  EXPECT_THAT(lines_[0], HasSubstr(path_));
}

TEST_F(SettingsTest, ALinkIsWrittenThroughToItsTarget) {
  fs::create_directory(scratch_.file("real"));
  const std::string target = scratch_.file("real/prefs.json");
  fs::copy_file(brokenSettings("precious.json"), target);
  // The link's target is relative, so it has to be resolved against the folder of the link and not
  // the working directory.
  fs::create_symlink("real/prefs.json", path_);
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.getInt("precious"), 42);
  store.setInt("timerGuard", 1);
  // A rename onto the link itself would put a plain file in its place and leave the target with
  // the old values.
  ASSERT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(fs::read_symlink(path_), "real/prefs.json");
  engine::SettingsStore reread(target, log_);
  EXPECT_EQ(reread.getInt("timerGuard"), 1);
  EXPECT_EQ(reread.getInt("precious"), 42);
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(SettingsTest, WholeNumbersAtTheEdgesOfTheirRangeRead) {
  // The two ends of a 32-bit int, where a range check that is off by one would show.
  writeAll(path_, "{\"low\": -2147483648, \"high\": 2147483647}");
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.getInt("low"), -2147483648);
  EXPECT_EQ(store.getInt("high"), 2147483647);
  EXPECT_THAT(lines_, IsEmpty());
}

// Texts live in the same file beside the numbers; a file from before texts existed
// reads as it always did, and every entry of the other kind stays as it was.
TEST_F(SettingsTest, TextsSurviveBesideNumbersInTheSameFile) {
  // A file with numbers alone, as it was before texts.
  writeAll(path_, "{\"timerGuard\": 1, \"sound\": 0}");
  {
    engine::SettingsStore store(path_, log_);
    EXPECT_EQ(store.getInt("timerGuard"), 1);
    EXPECT_EQ(store.getText("playerName"), std::nullopt);
    store.setText("playerName", "Zoë \"ace\" O'Neil");
    // An empty text is a stored value. It must read back as "" and not as absent.
    store.setText("motto", "");
  }
  const auto saved = nlohmann::json::parse(readAll(path_));
  // Both sides are parsed first, so spacing and the order of the keys do not matter.
  EXPECT_EQ(saved, nlohmann::json::parse(R"({"motto": "", "playerName": "Zoë \"ace\" O'Neil", "sound": 0,
                                               "timerGuard": 1})"));
  engine::SettingsStore reread(path_, log_);
  EXPECT_EQ(reread.getText("playerName"), "Zoë \"ace\" O'Neil");
  EXPECT_EQ(reread.getText("motto"), "");
  EXPECT_EQ(reread.getInt("sound"), 0);
  reread.setInt("playerName", 7);  // a setting may change its kind
  EXPECT_EQ(engine::SettingsStore(path_, log_).getInt("playerName"), 7);
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(SettingsTest, AnEntryAskedForAsTheOtherKindReadsAsAbsentWithOneWarning) {
  writeAll(path_, R"({"name": "Ann", "count": 3, "ratio": 0.5})");
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.kind("name"), engine::SettingKind::Text);
  EXPECT_EQ(store.kind("count"), engine::SettingKind::Number);
  EXPECT_EQ(store.kind("ratio"), engine::SettingKind::Other);
  EXPECT_EQ(store.kind("none"), engine::SettingKind::Absent);
  EXPECT_THAT(lines_, IsEmpty()) << "asking what an entry holds says nothing";

  // The second round repeats the same three reads. Six reads in all give three warnings.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(store.getInt("name"), std::nullopt);
    EXPECT_EQ(store.getText("count"), std::nullopt);
    EXPECT_EQ(store.getText("ratio"), std::nullopt);
  }
  ASSERT_EQ(lines_.size(), 3u) << "one warning per entry, however often it is asked for";
  EXPECT_THAT(lines_[0], AllOf(StartsWith("warning: "), HasSubstr("'name' is \"Ann\", not a whole number")));
  EXPECT_THAT(lines_[1], HasSubstr("'count' is 3, not a text"));
  EXPECT_THAT(lines_[2], HasSubstr("'ratio' is 0.5, not a text"));

  // This save rewrites the whole file, so it also shows that entries read as the wrong kind, and
  // the fraction, are carried over unchanged.
  store.setInt("other", 1);
  EXPECT_EQ(nlohmann::json::parse(readAll(path_)),
            nlohmann::json::parse(R"({"name": "Ann", "count": 3, "ratio": 0.5, "other": 1})"));
}

// A name typed in another encoding must not stop the save or corrupt the file.
TEST_F(SettingsTest, ATextThatIsNotUtf8IsSavedWithItsFaultyBytesReplaced) {
  engine::SettingsStore store(path_, log_);
  // The byte E9 is é in Latin-1, but in UTF-8 it opens a sequence that never follows. It comes
  // back as EF BF BD, the replacement character U+FFFD.
  store.setText("playerName", "Jos\xE9");
  store.setInt("sound", 1);
  engine::SettingsStore reread(path_, log_);
  EXPECT_EQ(reread.getText("playerName"), "Jos\xEF\xBF\xBD");
  EXPECT_EQ(reread.getInt("sound"), 1);
  EXPECT_THAT(lines_, IsEmpty());
}

// Entries that belong together are written in one save, so no crash can leave some of
// them new and the others old.
TEST_F(SettingsTest, SeveralEntriesAreWrittenAndRemovedInOneSave) {
  writeAll(path_, R"({"keep": "me", "a": 1, "b": "x"})");
  int filesSynced = 0;
  ObserveFsync observe([&](int fd) {
    struct stat info {};
    fstat(fd, &info);
    // A save also syncs its folder. Counting regular files alone gives one per save.
    if (S_ISREG(info.st_mode)) ++filesSynced;
  });
  engine::SettingsStore store(path_, log_);
  // Covers three cases at once: a gets a new number, b turns from a text into a number, and c is
  // new. The entry keep is not named and must survive.
  store.setInts({{"a", 10}, {"b", 20}, {"c", 30}});
  EXPECT_EQ(filesSynced, 1);
  EXPECT_EQ(nlohmann::json::parse(readAll(path_)),
            nlohmann::json::parse(R"({"keep": "me", "a": 10, "b": 20, "c": 30})"));

  // The name "never" is not in the file. It must not keep the other three from being removed.
  store.erase({"a", "b", "c", "never"});
  EXPECT_EQ(filesSynced, 2);
  EXPECT_EQ(nlohmann::json::parse(readAll(path_)), nlohmann::json::parse(R"({"keep": "me"})"));
  store.erase({"a", "b"});
  EXPECT_EQ(filesSynced, 2) << "removing what is not there writes nothing";
  EXPECT_THAT(lines_, IsEmpty());
}

// A save lands on the disk: the new file is synced before the rename, and the folder
// after it, so a power cut keeps either the old file or the new one.
TEST_F(SettingsTest, ASaveSyncsTheFileAndThenItsFolderAfterTheRename) {
  // The links in /proc/self/fd show resolved paths, so a scratch folder reached through a link
  // would not match without this.
  const std::string folder = fs::canonical(fs::path(path_).parent_path()).string();
  std::vector<std::string> synced;
  ObserveFsync observe([&](int fd) {
    struct stat info {};
    fstat(fd, &info);
    const std::string link = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    // For the folder, the settings file is read at the moment of the sync. Finding the new content
    // there proves that the rename came first. The synced file is noted without its name, which is
    // a temporary one.
    synced.push_back(S_ISDIR(info.st_mode) ? link + " holding " + readAll(path_) : "a file");
  });
  engine::SettingsStore store(path_, log_);
  store.setInt("sound", 7);
  const std::string saved = readAll(path_);
  EXPECT_THAT(saved, HasSubstr("7"));
  EXPECT_EQ(synced, (std::vector<std::string>{"a file", folder + " holding " + saved}));
}

// Two games on one settings file: the second saves while the first is between writing
// its temporary file and renaming it.
TEST_F(SettingsTest, TwoGamesSavingAtOnceEachWriteTheirOwnTemporaryFile) {
  engine::SettingsStore first(path_, log_), second(path_, log_);
  // Makes sure that second has read the settings before first saves, so its own save knows nothing
  // of first's entry.
  EXPECT_EQ(second.getInt("first"), std::nullopt);
  bool interleaved = false;
  ObserveFsync observe([&](int) {
    // The save inside the observer calls fsync too and so comes back here. The flag is set before
    // that save starts, which stops the recursion and also lets the later syncs of first pass.
    if (std::exchange(interleaved, true)) return;
    second.setInt("second", 2);
  });
  first.setInt("first", 1);
  EXPECT_TRUE(interleaved);
  EXPECT_THAT(lines_, IsEmpty()) << "both saves went through";
  EXPECT_EQ(engine::SettingsStore(path_, log_).getInt("first"), 1) << "the later rename wins, whole";
  EXPECT_EQ(folderContents(fs::path(path_).parent_path().string()),
            (std::vector<std::string>{"settings.json: " + readAll(path_)}))
      << "no temporary file left behind";
}

// A full disk, as a file-size limit of 0 makes it (every write fails with "File too
// large"): the warning names the cause once, not at every save, and the old file stays.
TEST_F(SettingsTest, AFailingSaveNamesItsCauseOnceAndAgainOnlyWhenItChanges) {
  writeAll(path_, "{\"sound\": 1}\n");
  // The file-size limit and the ignored signal apply to a whole process, so they are set in a
  // child to spare the other tests.
  const std::string problems = inChildProcess(false, [&] {
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, write returns an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    auto limitFileSize = [](rlim_t bytes) {
      // Only the soft limit changes. The hard one stays unlimited, so the limit can be raised
      // again further down without root's rights.
      const rlimit limit{bytes, RLIM_INFINITY};
      return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    engine::SettingsStore store(path_, log_);
    if (!limitFileSize(0)) return std::string("no file-size limit");
    // Three saves fail for the same reason, and one warning is expected for them together.
    store.setInt("sound", 0);
    store.setInt("timerGuard", 1);
    store.setInt("sound", 1);
    std::string found;
    if (lines_.size() != 1 || lines_[0].find("File too large") == std::string::npos)
      found += "while the disk is full, one warning with its cause; ";
    if (readAll(path_) != "{\"sound\": 1}\n") found += "the old file stays as it was; ";
    limitFileSize(RLIM_INFINITY);
    // A save that succeeds ends the run of failures, so the next one is reported afresh and brings
    // the count to two.
    store.setInt("sound", 0);
    limitFileSize(0);
    store.setInt("sound", 1);
    if (lines_.size() != 2) found += "after a save went through, the next failure is reported again; ";
    for (const std::string& line : lines_) found += "[" + line + "] ";
    // The log lines were added to help explain a failure, so found has text even when all went
    // well. A real finding is told by the semicolon it ends with.
    return lines_.size() == 2 && found.find(';') == std::string::npos ? std::string() : found;
  });
  EXPECT_EQ(problems, "");
}

// Saves that a kill cut short leave their temporary files; the next start removes those
// whose process is gone, and leaves a live game's and other files' alone.
TEST_F(SettingsTest, AStartRemovesTheTemporaryFilesOfSavesNoLiveProcessOwns) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Collects the child. Until then it would linger as a zombie, and its process number would still
  // count as in use.
  waitpid(gone, nullptr, 0);
  const std::string folder = fs::path(path_).parent_path().string();
  const std::string dead = "settings.json.tmp." + std::to_string(gone) + ".3";
  // The parent of this test program is another process that is still running, so it stands for a
  // live game.
  const std::string live = "settings.json.tmp." + std::to_string(getppid()) + ".0";
  const std::string other = "other.json.tmp." + std::to_string(gone) + ".1";
  for (const std::string& name : {dead, live, other}) writeAll(folder + "/" + name, "{");
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.getInt("sound"), std::nullopt);
  // The file of the dead process is gone. The one for other.json stays although its process is
  // just as dead, because it does not belong to this settings file.
  EXPECT_EQ(folderContents(folder), (std::vector<std::string>{other + ": {", live + ": {"}));
}

// A way to make the settings file unreadable. make gets the path at which to create it.
struct UnreadableFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  bool unprivileged;  // read as a user other than root
};

const UnreadableFile kUnreadableFiles[] = {
    {"NoReadPermission",
     [](const std::string& path) {
       fs::copy_file(brokenSettings("precious.json"), path);
       // Has no effect on root, which is why this case asks for an unprivileged reader.
       fs::permissions(path, fs::perms::none);
     },
     true},
    // Reading a process's own memory at address 0 fails with an I/O error.
    {"ReadFails", [](const std::string& path) { fs::create_symlink("/proc/self/mem", path); }, false},
};

void PrintTo(const UnreadableFile& c, std::ostream* out) { *out << c.name; }

class UnreadableSettingsTest : public SettingsTest, public ::testing::WithParamInterface<UnreadableFile> {};

TEST_P(UnreadableSettingsTest, PlayGoesOnInMemoryWithOneWarningAndTheFileIsNeverWritten) {
  const std::string folder = fs::path(path_).parent_path().string();
  fs::permissions(folder, fs::perms::all);  // the unprivileged user could replace the file
  GetParam().make(path_);
  // Taken in the parent, before the child runs, to be compared with the folder afterwards. A file
  // the parent cannot read is listed with empty content both times.
  const auto before = folderContents(folder);
  const std::string problems = inChildProcess(GetParam().unprivileged, [this] {
    std::string found;
    engine::SettingsStore store(path_, log_);
    if (store.getInt("timerGuard")) found += "a value was read from the unreadable file; ";
    store.setInt("timerGuard", 1);
    store.setInt("sound", 0);
    if (store.getInt("timerGuard") != 1) found += "a value set is not kept for the run; ";
    // One line must cover the failed read and both saves that follow it.
    if (lines_.size() != 1 || lines_[0].rfind("warning: ", 0) != 0 || lines_[0].find(path_) == std::string::npos)
      found += "expected one warning naming the file, got " + std::to_string(lines_.size()) + " lines";
    return found;
  });
  if (problems == kCannotLeaveRoot) GTEST_SKIP() << "root here cannot become another user, and root reads any file";
  EXPECT_EQ(problems, "");
  EXPECT_EQ(folderContents(folder), before) << "nothing written, renamed or left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableSettingsTest, ::testing::ValuesIn(kUnreadableFiles),
                         [](const auto& info) { return std::string(info.param.name); });

struct OddValue {
  const char* name;
  const char* fixture;  // {"sound": 1, "timerGuard": <odd value>}
};

// The names become part of the test names, so they must be unique and hold letters and digits
// alone.
const OddValue kOddValues[] = {
    {"AboveTheRange", "above_int.json"},
    {"BelowTheRange", "below_int.json"},
    {"Fraction", "fraction.json"},
    {"Text", "text.json"},
    {"Boolean", "boolean.json"},
    {"Null", "null.json"},
    {"List", "list.json"},
    {"Object", "object.json"},
};

void PrintTo(const OddValue& c, std::ostream* out) { *out << c.name; }

class OddSettingTest : public SettingsTest, public ::testing::WithParamInterface<OddValue> {};

TEST_P(OddSettingTest, ReadsAsAbsentWithAWarningAndStaysInTheFile) {
  fs::copy_file(brokenSettings(GetParam().fixture), path_);
  // Kept from before the store exists, since the save below replaces the file.
  const auto original = nlohmann::json::parse(readAll(path_));
  engine::SettingsStore store(path_, log_);
  EXPECT_EQ(store.getInt("timerGuard"), std::nullopt);
  EXPECT_EQ(store.getInt("sound"), 1) << "the rest of the file reads";
  // Stops the test if there is no line, because lines_[0] is read next.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_THAT(lines_[0], StartsWith("warning: "));
  EXPECT_THAT(lines_[0], HasSubstr("timerGuard"));

  // Saving another entry rewrites the file with the odd value in it, which must neither be dropped
  // nor warned about again.
  store.setInt("sound", 2);
  const auto saved = nlohmann::json::parse(readAll(path_));
  EXPECT_EQ(saved["sound"], 2);
  EXPECT_EQ(saved["timerGuard"], original["timerGuard"]) << "written back as it was";
  EXPECT_EQ(lines_.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, OddSettingTest, ::testing::ValuesIn(kOddValues),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace enginetest
