#include "BrennCore/Store/Session.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace ulmar;

namespace {

constexpr const char* lists = R"("agentArgumentMarkers": [], "aiApps": [], "neverSuggest": [])";

} // namespace

// The value is worked out once per process, so each case runs in a child of this test program,
// which the configuration names as an agent.
TEST(Session, FindsTheAgentOnceAndKeepsIt) {
    test::TempFolder store;
    store.write("config.json",
                std::string(R"({"agentCommands": ["BrennCoreTests"], )") + lists + "}");
    int status = test::runInChild([&] {
        setenv("ULMBRENN_STORE_DIR", store.path().c_str(), 1);
        prctl(PR_SET_NAME, "session-probe"); // the child itself is no agent
        auto first = Session::agent();
        store.write("config.json", std::string(R"({"agentCommands": [], )") + lists + "}");
        auto second = Session::agent();
        return first == getppid() && second == first ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(Session, ADamagedConfigurationCountsAsNone) {
    test::TempFolder store;
    auto agentWith = [&](const std::optional<std::string>& config) {
        if (config)
            store.write("config.json", *config);
        else
            std::filesystem::remove(store / "config.json");
        return test::runInChild([&] {
            setenv("ULMBRENN_STORE_DIR", store.path().c_str(), 1);
            return Session::agent() ? 1 : 0;
        });
    };
    // Whether the defaults find an agent depends on what runs this test (under Claude Code
    // they do): a damaged file only has to give the same answer as no file.
    EXPECT_EQ(agentWith("{not json"), agentWith(std::nullopt));
}
