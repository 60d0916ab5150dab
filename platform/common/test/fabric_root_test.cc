/*
 * Checks how paths are rooted, what happens when a result does not fit, marker lookup and folder
 * creation. The first two tests set FABRIC_ROOT themselves and unset it at the end, because the
 * variable is process-wide and would reach later tests; the other two work inside a
 * fabric_test::TempRoot.
 */
#include "fabric_root.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fabric_test_root.h"

TEST(FabricRoot, PrefixesEveryAbsolutePath) {
    struct Case {
        const char *root;
        const char *path;
        const char *want;
    } cases[] = {
        {nullptr, "/var/log/sfe.log", "/var/log/sfe.log"},
        {"", "/tmp/sfechatty", "/tmp/sfechatty"},
        {"/", "/tmp/sfechatty", "/tmp/sfechatty"},
        {"/r", "/etc/quenby_x.dat", "/r/etc/quenby_x.dat"},
        {"/r///", "/etc/a", "/r/etc/a"},
        {"/r", "rel", "/r/rel"},
    };
    for (const Case &c : cases) {
        // A null root in the table means an unset variable, which is a different case from the
        // empty value in the second row.
        if (c.root == nullptr) {
            unsetenv("FABRIC_ROOT");
        } else {
            setenv("FABRIC_ROOT", c.root, 1);
        }
        char buf[64];
        EXPECT_STREQ(fabric_path(c.path, buf, sizeof buf), c.want) << c.path;
        EXPECT_EQ(fabric_path(std::string(c.path)), c.want);
    }
    unsetenv("FABRIC_ROOT");
}

TEST(FabricRoot, RefusesWhatDoesNotFit) {
    setenv("FABRIC_ROOT", "/some/root", 1);
    char buf[16];
    EXPECT_EQ(fabric_path("/misc/scratch/sfe/sfe_backup", buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    // sizeof counts the literal's NUL, so the buffer has exactly 13 bytes: "/a" fits and "/ab" is
    // one byte over.
    char exact[sizeof("/some/root/a")];
    EXPECT_STREQ(fabric_path("/a", exact, sizeof exact), "/some/root/a");
    EXPECT_EQ(fabric_path("/ab", exact, sizeof exact), nullptr);
    EXPECT_EQ(fabric_path(nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(fabric_path("/a", nullptr, 0), nullptr);
    unsetenv("FABRIC_ROOT");
}

TEST(FabricRoot, MarkerFilesAreLookedUpUnderTheRoot) {
    fabric_test::TempRoot root;
    EXPECT_EQ(fabric_path_exists("/tmp/sfechatty"), 0);
    root.write("/tmp/sfechatty", "");
    EXPECT_EQ(fabric_path_exists("/tmp/sfechatty"), 1);
    EXPECT_EQ(fabric_path_exists(nullptr), 0);
}

// The folders that lead to a file, and a clear failure where one cannot be made.
TEST(FabricRoot, MakesTheFoldersThatLeadToAPath) {
    fabric_test::TempRoot root;
    const std::string file = fabric_path(std::string("/run/a/b/file"));
    ASSERT_EQ(fabric_make_parents(file.c_str(), 0755), 0);
    struct stat st;
    EXPECT_EQ(stat(fabric_path(std::string("/run/a/b")).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat(file.c_str(), &st), 0) << "the path itself is not made";
    EXPECT_EQ(fabric_make_parents(file.c_str(), 0755), 0) << "folders already there are fine";
    // A plain file where a folder is needed: mkdir of /run/plain gives EEXIST, which is passed
    // over, and mkdir of /run/plain/x then fails with ENOTDIR.
    root.write("/run/plain", "");
    errno = 0;
    EXPECT_EQ(fabric_make_parents(fabric_path(std::string("/run/plain/x/y")).c_str(), 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(fabric_make_parents(nullptr, 0755), -1);
}
