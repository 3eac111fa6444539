/*
 * Checks that UserFolders resolves the XDG data, config and state folders, taking each variable
 * only when it holds an absolute path and otherwise falling back to a default under the home
 * folder. It also checks that home() falls back to the password database when HOME is unset or
 * empty, and that abbreviated() writes the home prefix as a tilde. ScopedEnv sets or unsets a
 * variable for its own scope.
 */
#include "platform/UserFolders.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace cindervale;

using test::ScopedEnv;

TEST(UserFolders, XdgFoldersTakeAbsoluteVariablesElseTheDefaultsUnderHome)
{
    ScopedEnv home("HOME", "/home/ann");
    struct Case
    {
        std::optional<std::string> value;
        std::string data, config, state;
    };
    // Unset, empty and relative values all fall back to the defaults; only the absolute value,
    // blank included, is used as it stands.
    const std::vector<Case> cases = {
        {std::nullopt, "/home/ann/.local/share", "/home/ann/.config", "/home/ann/.local/state"},
        {"", "/home/ann/.local/share", "/home/ann/.config", "/home/ann/.local/state"},
        {"relative/dir", "/home/ann/.local/share", "/home/ann/.config", "/home/ann/.local/state"},
        {"/srv/x y", "/srv/x y", "/srv/x y", "/srv/x y"},
    };
    for (const Case &c : cases) {
        // Labels each failure with the case's value, or "(unset)" when it has none.
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv data("XDG_DATA_HOME", c.value);
        ScopedEnv config("XDG_CONFIG_HOME", c.value);
        ScopedEnv state("XDG_STATE_HOME", c.value);
        EXPECT_EQ(UserFolders::dataHome(), c.data);
        EXPECT_EQ(UserFolders::configHome(), c.config);
        EXPECT_EQ(UserFolders::stateHome(), c.state);
    }
}

TEST(UserFolders, HomeFallsBackToThePasswordDatabase)
{
    std::string fromDatabase;
    {
        ScopedEnv home("HOME", std::nullopt);
        fromDatabase = UserFolders::home();
    }
    EXPECT_EQ(fromDatabase.front(), '/');
    // An empty HOME is treated like an unset one and gives the same database answer.
    ScopedEnv empty("HOME", "");
    EXPECT_EQ(UserFolders::home(), fromDatabase);
}

TEST(UserFolders, AbbreviatedWritesTheHomeFolderAsTilde)
{
    // The trailing slash on HOME must not stop the prefix from matching.
    ScopedEnv home("HOME", "/home/ann/");
    EXPECT_EQ(UserFolders::abbreviated("/home/ann/.local/share/Cindervale"),
              "~/.local/share/Cindervale");
    EXPECT_EQ(UserFolders::abbreviated("/home/ann"), "~");
    // The prefix must end at a path component: "/home/anna" does not start inside the home folder.
    EXPECT_EQ(UserFolders::abbreviated("/home/anna/x"), "/home/anna/x");
    EXPECT_EQ(UserFolders::abbreviated("/srv/data"), "/srv/data");
    // With "/" as home, paths are left as they are instead of each becoming "~…".
    ScopedEnv root("HOME", "/");
    EXPECT_EQ(UserFolders::abbreviated("/srv/data"), "/srv/data");
}
