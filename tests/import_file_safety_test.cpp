// Files an import writes are safe: which quizzes it may touch, what it leaves when something
// stops it part-way (a failure, a kill at any system call, a signal, a folder that cannot be
// made), owners and modes, links and FIFOs planted in its way, imports at once.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "authoring/check.h"
#include "authoring/import.h"
#include "authoring/importing.h"
#include "child.h"
#include "import_support.h"
#include "presenter/presenter.h"
#include "support.h"

using namespace quorvane;

namespace fs = std::filesystem;

using ImportFileSafetyTest = HeadlessTest;

namespace {

std::string numbered_rows(int n, const std::string& word) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += word + std::to_string(i) + ",x" + std::to_string(i) + "\n";
    return out;
}

ImportResult import_into(const std::string& table, const std::string& folder, bool force = false,
                         const ImportStep& step = nullptr) {
    ImportOptions options;
    options.table = table;
    options.folder = folder;
    options.force = force;
    return import_table(options, step);
}

// The quiz files the catalogue names, each with its content.
std::map<std::string, std::string> listed(const std::string& folder) {
    Catalogue catalogue;
    load_catalogue(catalogue, stop_at_errors(), folder + "/UTILITY.DAT");
    std::map<std::string, std::string> files;
    for (int i = 1; i <= catalogue.count; ++i) {
        const std::string& name = catalogue.entry(i).file_name;
        files[name] = contents(folder + "/" + name);
    }
    return files;
}

// Every name in the folder but the table's quizzes, catalogue and record: what a stopped import
// must not leave.
std::set<std::string> stray_names(const std::string& folder,
                                  const std::map<std::string, std::string>& quizzes) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != "UTILITY.DAT" && name != ".quorvane-imports" && name != "MAINMENU" &&
            !quizzes.contains(name))
            names.insert(name);
    }
    return names;
}

}  // namespace

// A table imported again without --force neither replaces nor removes a quiz it made before,
// even when it now needs fewer quizzes under other names.
TEST_F(ImportFileSafetyTest, WithoutForceNoQuizIsRemovedOrReplaced) {
    write_file("lista.csv", numbered_rows(25, "w"));
    import_into("lista.csv", "out");
    write_file("out/LISTA-1.DAT", "EDITED\nBY HAND\n1\nmine\nkeep\n");
    auto before = listed("out");
    ASSERT_EQ(before.size(), 2u);
    write_file("lista.csv", numbered_rows(10, "w"));
    try {
        import_into("lista.csv", "out");
        ADD_FAILURE() << "imported";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "lista.csv: now needs 1 quiz, and importing it again would remove "
                  "out/LISTA-1.DAT and out/LISTA-2.DAT, imported from it before; nothing was "
                  "written. Give --force to replace the quizzes it made");
    }
    EXPECT_EQ(listed("out"), before);
    EXPECT_FALSE(fs::exists("out/LISTA.DAT"));
    // With --force it is the author's wish.
    ImportResult result = import_into("lista.csv", "out", true);
    EXPECT_EQ(result.removed, (std::vector<std::string>{"out/LISTA-1.DAT", "out/LISTA-2.DAT"}));
}

// Tables are known by their whole path: two exports of one file name are two tables, whatever
// --force says, and one table reached by two paths is one. A record written before whole paths
// were kept still names its quizzes by the table's file name.
TEST_F(ImportFileSafetyTest, TablesOfOneFileNameAreTwoTables) {
    fs::create_directories("u1");
    fs::create_directories("u2");
    write_file("u1/words.csv", numbered_rows(45, "u1-"));
    write_file("u2/words.csv", numbered_rows(5, "u2-"));
    import_into("u1/words.csv", "class");
    auto first = listed("class");
    ASSERT_EQ(first.size(), 3u);
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "with --force" : "without");
        ImportResult result = import_into("u2/words.csv", "class", force);
        EXPECT_TRUE(result.removed.empty());
        auto now = listed("class");
        for (const auto& [name, content] : first) EXPECT_EQ(now[name], content) << name;
        EXPECT_EQ(now.size(), 4u);
        EXPECT_TRUE(now.contains("WORDS_2.DAT"));
    }
    // The same table by another path is the same table: it replaces its own quizzes.
    write_file("u1/words.csv", numbered_rows(30, "u1-"));
    ImportResult again = import_into("u2/../u1/words.csv", "class", true);
    EXPECT_EQ(again.removed, (std::vector<std::string>{"class/WORDS-3.DAT"}));
    EXPECT_EQ(listed("class").size(), 3u);

    // An old record names the table by its file name alone.
    fs::create_directories("old");
    write_file("old/UTILITY.DAT", "Old\nTitle, file name\n1\nset,SET.DAT\n0\n");
    write_file("old/SET.DAT", "L\nR\n1\na\nb\n");
    write_file("old/.quorvane-imports",
               "# Which table each quiz was imported from\nSET.DAT\tset.txt\n");
    write_file("set.txt", "c,d\n");
    EXPECT_THROW(import_into("set.txt", "old"), Failure) << "it exists already";
    import_into("set.txt", "old", true);
    EXPECT_EQ(contents("old/SET.DAT"), "PROMPT\nANSWER\n1\nc\nd\n");
    EXPECT_EQ(listed("old").size(), 1u);
}

// A kill at every write, fsync, rename and unlink of a fresh import and of a --force re-import
// that shrinks the table, in turn: the next --check finishes or takes back what was left, and
// then the catalogue names the whole old set or the whole new set, and nothing else is left.
TEST_F(ImportFileSafetyTest, AKillAtAnyStepLeavesTheOldSetOrTheNew) {
    // A class folder with a quiz of its own; the same after the table's first import of 100 rows;
    // and after an import of the table as it is now, 40 rows.
    fs::create_directory("class");
    write_file("class/UTILITY.DAT", "Class\nTitle, file name\n1\nOther,OTHER.DAT\n0\n");
    write_file("class/OTHER.DAT", "L\nR\n1\na\nb\n");
    write_file("class/MAINMENU", "#!/bin/sh\n");
    fs::copy("class", "imported");
    fs::copy("class", "reimported");
    write_file("big.csv", numbered_rows(100, "old"));
    import_into("big.csv", "imported");
    write_file("big.csv", numbered_rows(40, "new"));
    import_into("big.csv", "reimported");
    const std::map<std::string, std::string> fresh_set = listed("reimported");
    ASSERT_EQ(fresh_set.size(), 3u);

    struct Case {
        const char* name;
        bool force;
        const char* before;
    } cases[] = {{"fresh", false, "class"}, {"force", true, "imported"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> old_set = listed(c.before);
        std::set<std::string> calls;
        bool finished_once = false, taken_back_once = false;
        int step = 0;
        for (bool whole = false; !whole;) {
            ++step;
            std::string folder = std::string(c.name) + "-" + std::to_string(step);
            fs::copy(c.before, folder);
            std::string ending = run_child([&] {
                int count = 0;
                try {
                    import_into("big.csv", folder, c.force, [&](std::string_view call) {
                        if (++count == step) {
                            // The parent learns which call it was.
                            std::ofstream(folder + ".call") << call;
                            kill(getpid(), SIGKILL);
                        }
                    });
                } catch (const Failure&) {
                    return 1;
                }
                return 0;
            });
            ASSERT_TRUE(ending == "exit 0" || ending == "signal 9") << ending << " at " << step;
            whole = ending == "exit 0";
            if (!whole) {
                calls.insert(contents(folder + ".call"));
                fs::remove(folder + ".call");
            }
            SCOPED_TRACE("killed at step " + std::to_string(step));
            CheckReport report = check_folder(folder);
            EXPECT_EQ(report.count(Severity::error), 0);
            for (const Problem& problem : report.problems) {
                finished_once |= problem.text.starts_with("an import was stopped part-way");
                taken_back_once |= problem.text.starts_with("held temporary files");
            }
            std::map<std::string, std::string> now = listed(folder);
            EXPECT_TRUE(now == old_set || now == fresh_set) << "a set neither old nor new";
            EXPECT_EQ(stray_names(folder, now), (std::set<std::string>{}));
            ASSERT_LT(step, 200) << "the import never ended";
        }
        EXPECT_EQ(calls, (std::set<std::string>{"write", "fsync", "rename", "unlink"}));
        EXPECT_TRUE(finished_once);
        EXPECT_TRUE(taken_back_once);
    }
}

// The same import run again after one was killed part-way finishes it, says so, and then finds
// the folder as it would leave it: done, with no --force asked for.
TEST_F(ImportFileSafetyTest, TheSameImportAgainFinishesAStoppedOneAndSaysItIsDone) {
    write_file("big.csv", numbered_rows(45, "w"));
    fs::create_directory("class");
    std::string ending = run_child([&] {
        int renames = 0;
        import_into("big.csv", "class", false, [&](std::string_view call) {
            // Past the journal: the second of its renames.
            if (call == "rename" && ++renames == 2) kill(getpid(), SIGKILL);
        });
        return 0;
    });
    ASSERT_EQ(ending, "signal 9");
    ImportResult again = import_into("big.csv", "class");
    EXPECT_TRUE(again.unchanged);
    ASSERT_FALSE(again.problems.empty());
    EXPECT_EQ(again.problems.front().text,
              "an import was stopped part-way; what it had still to do is done");
    EXPECT_EQ(listed("class").size(), 3u);
}

// SIGTERM while the files are written: the folder the import made goes with them.
TEST_F(ImportFileSafetyTest, ASignalRemovesTheFolderTheImportMade) {
    write_file("t.csv", numbered_rows(30, "w"));
    std::string ending = run_child([] {
        import_into("t.csv", "newdir", false, [](std::string_view call) {
            if (call == "fsync") raise(SIGTERM);
        });
        return 0;
    });
    EXPECT_EQ(ending, "signal " + std::to_string(SIGTERM));
    EXPECT_FALSE(fs::exists("newdir"));
}

// The first reason a folder cannot be made is the one given, not a later look's.
TEST_F(ImportFileSafetyTest, AFolderThatCannotBeMadeIsSaidWhy) {
    write_file("t.csv", "a,b\n");
    const std::string folder = "/sys/quorvane-cannot";
    ASSERT_NE(::mkdir(folder.c_str(), 0755), 0) << "sysfs took a folder";
    std::string reason = std::strerror(errno);
    try {
        import_into("t.csv", folder);
        ADD_FAILURE() << "imported";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  folder + ": cannot make the folder: " + reason + "; nothing was written");
    }
}

// The quizzes take the catalogue's permission bits, never its set-ID or sticky bits.
TEST_F(ImportFileSafetyTest, NewQuizzesTakeOnlyThePermissionBits) {
    write_file("UTILITY.DAT", "Mine\nTitle, file name\n1\nOld,OLD.DAT\n0\n");
    write_file("OLD.DAT", "L\nR\n1\na\nb\n");
    ASSERT_EQ(::chmod("UTILITY.DAT", 04754), 0);
    write_file("t.csv", "a,b\n");
    import_into("t.csv", ".");
    struct stat info {};
    ASSERT_EQ(::stat("T.DAT", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0754u);
}

// Files that are no table, as their tools write their first bytes, are refused at once with what
// to do; tables that merely start like them are read.
TEST_F(ImportFileSafetyTest, FilesThatAreNoTableAreRefusedAtOnce) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // nullptr: imported
    } cases[] = {
        {"words.xlsx", "PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00[Content_Types].xml"s,
         "is a spreadsheet workbook whose zip archive is cut short: its end is missing (the file "
         "was not copied or downloaded whole); save the sheet again, or as CSV, and import that"},
        {"deck.apkg", "PK\x03\x04\x14\x00\x00\x00\x08\x00collection.anki21"s,
         "is a flashcard package whose zip archive is cut short: its end is missing (the file was "
         "not copied or downloaded whole); export the notes as plain text and import that"},
        {"collection.db", "SQLite format 3\x00\x10\x00\x01\x01\x00\x40\x20\x20"s,
         "is an SQLite database (a flashcard collection, perhaps), which the importer cannot "
         "read; export the notes as plain text and import that"},
        {"list.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"s,
         "is a PDF document, which the importer cannot read; copy the table into a spreadsheet, "
         "save it as CSV and import that"},
        {"set.json", "[\n  {\n    \"term\": \"hola\",\n    \"definition\": \"hello\"\n  }\n]\n",
         nullptr},
        {"words.json", "[\"hola\", \"adi\\u00f3s\"]",
         "is JSON, but not a list of cards: the importer reads a list of objects (their keys the "
         "columns, as [{\"term\": \"hola\", \"definition\": \"hello\"}]) or of lists, at the top "
         "or under a key"},
        {"wide.txt", "\xFF\xFE\x00\x00h\x00\x00\x00,\x00\x00\x00i\x00\x00\x00\n\x00\x00\x00"s,
         "is UTF-32 text, which the importer does not take for a table; save it as UTF-8, or name "
         "the encoding with --encoding=UTF-32"},
        {"sounds.csv", "[sound:a.mp3] gato,cat\n", nullptr},
        {"cloze.txt", "{{c1::Berlin}} is in Germany\tits capital\n", nullptr},
        {"unicode.txt", "\xFF\xFEh\x00\t\x00i\x00\r\x00\n\x00"s, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.name, c.bytes);
        try {
            import_into(c.name, std::string("into-") + c.name);
            EXPECT_EQ(c.refusal, nullptr) << "imported";
        } catch (const Failure& failure) {
            ASSERT_NE(c.refusal, nullptr) << failure.what();
            EXPECT_EQ(std::string(failure.what()),
                      std::string(c.name) + ": " + c.refusal + "; nothing was written");
            EXPECT_FALSE(fs::exists(std::string("into-") + c.name));
        }
    }
}

// The quiz file fits under `ulimit -f` and the files after it do not: none may be left. The
// import takes the limit as an error of its own: SIGXFSZ, which would end it, is not ignored here.
TEST_F(ImportFileSafetyTest, AFailedWriteLeavesTheFolderAsItWas) {
    write_file("t.csv", "a,b\n");
    // Into the folder there is, and into one the import makes, which goes again.
    for (std::string folder : {".", "fresh"}) {
        SCOPED_TRACE(folder);
        std::string ending = run_child([&] {
            ImportOptions options;
            options.table = "t.csv";
            options.folder = folder;
            rlimit small{40, 40};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
            std::string expected =
                (folder == "." ? "" : folder + "/") +
                ".quorvane-imports: cannot write: File too large; nothing was written";
            try {
                import_table(options);
            } catch (const Failure& failure) {
                return std::string(failure.what()) == expected ? 0 : 3;
            }
            return 1;
        });
        EXPECT_EQ(ending, "exit 0");
    }
    EXPECT_EQ(folder_files("t.csv"), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(fs::exists(".quorvane-imports"));
}

// The second quiz file cannot take its name: the first, new to the folder, goes again.
TEST_F(ImportFileSafetyTest, AFailedRenameTakesBackTheFilesItMade) {
    write_file("many.csv", rows(45));
    fs::create_directories("MANY-2.DAT/inside");
    ImportOptions options;
    options.table = "many.csv";
    options.force = true;
    try {
        import_table(options);
        ADD_FAILURE() << "imported";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "MANY-2.DAT: cannot write: Is a directory; nothing was written");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MANY-2.DAT", "many.csv"}));
}

// A class folder that learners read through its group: what an import writes stays theirs to
// read, whatever the importer's own group and umask.
TEST_F(ImportFileSafetyTest, WrittenFilesKeepTheOwnerGroupAndModeOfTheFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files to another owner and group";
    const uid_t teacher = 1;  // daemon: any owner but the importer
    const gid_t group = 100;  // users
    fs::create_directory("class");
    ASSERT_EQ(chown("class", 0, group), 0);
    fs::permissions("class", fs::perms(0750));
    write_file("class/UTILITY.DAT", "Catalogue\nfor tests\n1\nOld,OLD.DAT\n0\n");
    write_file("class/OLD.DAT", "L\nR\n1\na\nb\n");
    ASSERT_EQ(chown("class/UTILITY.DAT", teacher, group), 0);
    fs::permissions("class/UTILITY.DAT", fs::perms(0640));
    write_file("t.csv", "a,b\nc,d\n");
    ImportOptions options;
    options.table = "t.csv";
    options.folder = "class";
    mode_t previous = umask(077);
    import_table(options);
    umask(previous);
    struct Case {
        const char* file;
        uid_t owner;
    } cases[] = {{"class/UTILITY.DAT", teacher}, {"class/T.DAT", 0}};
    for (const Case& c : cases) {
        struct stat info {};
        ASSERT_EQ(stat(c.file, &info), 0) << c.file;
        EXPECT_EQ(info.st_uid, c.owner) << c.file;
        EXPECT_EQ(info.st_gid, group) << c.file;
        EXPECT_EQ(info.st_mode & 07777, 0640u) << c.file;
    }
}

// What stands in the folder under any name the import might use is never followed or opened:
// a link to another file, or a FIFO, at the names temporary files once had.
TEST_F(ImportFileSafetyTest, PlantedLinksAndFifosAreNeverFollowed) {
    write_file("t.csv", "a,b\n");
    write_file("victim", "keep me");
    for (const char* name : {"UTILITY.DAT", "T.DAT"}) {
        std::string planted = std::string(".") + name + ".import-" + std::to_string(getpid());
        fs::create_symlink("victim", planted);
    }
    ASSERT_EQ(mkfifo(".T.DAT.import-XXXXXX", 0600), 0);
    ImportOptions options;
    options.table = "t.csv";
    import_table(options);
    EXPECT_EQ(contents("victim"), "keep me");
    for (const char* name : {"UTILITY.DAT", "T.DAT"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
    }
    // The planted names are left as they were, and nothing of the import's is left beside them.
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name != ".quorvane-imports") hidden.push_back(name);
    }
    EXPECT_EQ(hidden.size(), 3u);
}

// Imports into one folder at once take turns under the folder's lock: every pair of imports,
// started together, leaves both entries.
TEST_F(ImportFileSafetyTest, ImportsAtOnceIntoOneFolderLoseNoEntry) {
    constexpr int PAIRS = 20;
    write_file("first.csv", "a,b\n");
    write_file("second.csv", "c,d\n");
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int pair = 0; pair < PAIRS; ++pair) {
        fs::create_directory("pair" + std::to_string(pair));
        for (const char* table : {"first.csv", "second.csv"}) {
            pid_t pid = fork();
            if (pid == 0) {
                close(start[1]);
                char go;
                if (read(start[0], &go, 1) < 0) _exit(3);  // all begin when the pipe closes
                ImportOptions options;
                options.table = table;
                options.folder = "pair" + std::to_string(pair);
                try {
                    import_table(options);
                } catch (const Failure&) {
                    _exit(1);
                }
                _exit(0);
            }
            children.push_back(pid);
        }
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int whole = 0;
    for (int pair = 0; pair < PAIRS; ++pair) {
        Catalogue catalogue;
        load_catalogue(catalogue, stop_at_errors(), "pair" + std::to_string(pair) + "/UTILITY.DAT");
        std::set<std::string> files;
        for (int i = 1; i <= catalogue.count; ++i) files.insert(catalogue.entry(i).file_name);
        whole += files == std::set<std::string>{"FIRST.DAT", "SECOND.DAT"};
    }
    EXPECT_EQ(whole, PAIRS);
}

// A signal that ends an import part-way takes its temporary files with it; what a SIGKILL or a
// power cut leaves, the next import into the folder removes.
TEST_F(ImportFileSafetyTest, AStoppedImportLeavesNothingBehind) {
    write_file("t.csv", rows(45));
    write_file("UTILITY.DAT", catalogue_of({{"Old", "OLD.DAT"}}));
    auto before = folder_files("t.csv");
    std::string ending = run_child([] {
        ImportOptions options;
        options.table = "t.csv";
        int written = 0;
        import_table(options, [&](std::string_view call) {
            if (call == "fsync" && ++written == 2) raise(SIGTERM);
        });
        return 0;
    });
    EXPECT_EQ(ending, "signal " + std::to_string(SIGTERM));
    EXPECT_EQ(folder_files("t.csv"), before);

    write_file(".UTILITY.DAT.import-Ab12Cd", "left by a killed import");
    write_file(".T-1.DAT.import-zz99ZZ", "and another");
    fs::create_symlink("UTILITY.DAT", ".OTHER.DAT.import-Xy12Zz");  // not a file of ours
    ImportOptions options;
    options.table = "t.csv";
    ImportResult result = import_table(options);
    ASSERT_FALSE(result.problems.empty());
    EXPECT_EQ(result.problems[0].text_line(),
              ".: note: held temporary files of an import that was stopped; they are removed");
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".")) hidden.push_back(name);
    }
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{".OTHER.DAT.import-Xy12Zz", ".quorvane-imports"}));
}

// A signal that a host program handles itself (a fuzzer's timer, say) is left to it: only those
// that would end the import are taken over while it writes.
TEST_F(ImportFileSafetyTest, ASignalTheHostHandlesStaysItsOwn) {
    write_file("t.csv", "a,b\n");
    std::string ending = run_child([] {
        static volatile std::sig_atomic_t seen = 0;
        struct sigaction host {};
        host.sa_handler = [](int) { seen = 1; };
        sigemptyset(&host.sa_mask);
        sigaction(SIGALRM, &host, nullptr);
        import_into("t.csv", "class", false, [](std::string_view call) {
            if (call == "fsync") raise(SIGALRM);
        });
        return seen == 1 && fs::exists("class/T.DAT") ? 0 : 1;
    });
    EXPECT_EQ(ending, "exit 0");
}
