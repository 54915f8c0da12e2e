/*
 * Checks HerdrSource, which drives the hc command-line tool: its rules for addresses and agent
 * names, the shortening of failure output, running hc as a child with a time limit, listing
 * templates together with installed agents, choosing the command for a new terminal, killing
 * terminals, and building and reading attach and companion command lines. hcPath, runner, the tool
 * folders and HOME are process-wide, so the fixture points them at a temporary home and puts them
 * back after each test. A test either writes a shell script as a fake hc or replaces runner with a
 * lambda that records each argument list and returns a canned HCRun.
 */
#include "SessionCore/Herdr/HerdrSource.h"

#include "Support/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace ulmar;
using namespace ulmar::test;
using Failure = HerdrSource::Failure;
using HCRun = HerdrSource::HCRun;

namespace {

/// A home folder, tool folders and fake `hc` scripts of the test's own; the process-wide
/// settings of the tool are put back afterwards.
class HerdrToolTest : public ::testing::Test {
protected:
    // Serves as HOME and holds the fake scripts and the bin and npm tool folders.
    TempFolder home;
    // Every argument list the runner received, in order; filled only through answer.
    std::vector<std::vector<std::string>> calls;

    // HOME is saved before it is overridden so TearDown can write it back; an unset HOME is saved
    // as an empty string.
    void SetUp() override {
        const char* previous = std::getenv("HOME");
        savedHome_ = previous ? previous : "";
        setenv("HOME", home.path().c_str(), 1);
        savedFolders_ = HerdrSource::toolFolders();
        // Only programs the test installs under home can be found as agents.
        HerdrSource::toolFolders() = {(home / "bin").string(), (home / "npm").string()};
        // Clearing hcPath and runner starts each test with no chosen hc and the real process
        // runner.
        HerdrSource::hcPath.reset();
        HerdrSource::runner = nullptr;
    }
    void TearDown() override {
        setenv("HOME", savedHome_.c_str(), 1);
        HerdrSource::toolFolders() = savedFolders_;
        HerdrSource::hcPath.reset();
        HerdrSource::runner = nullptr;
    }

    // The shebang and owner permissions let the file be executed directly as a program.
    std::string script(const std::string& name, const std::string& body) {
        auto file = home.write(name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file.string();
    }
    /// A fake `hc` at a path of its own.
    void fakeHC(const std::string& body) { HerdrSource::hcPath = script("tool/hc", body); }
    /// An agent program in the first tool folder.
    std::string install(const std::string& name) { return script("bin/" + name, "exit 0"); }
    /// Answers every run with what `answer` gives and keeps the argument lists.
    void answer(std::function<std::optional<HCRun>(const std::vector<std::string>&)> answer) {
        // Captures this so each run is appended to calls before the canned answer is returned.
        HerdrSource::runner = [this, answer](const std::vector<std::string>& arguments) {
            calls.push_back(arguments);
            return answer(arguments);
        };
    }

private:
    std::string savedHome_;
    std::vector<std::string> savedFolders_;
};

// The fixed start of every newTerminal argument list; a working folder and a command are appended
// after it.
const std::vector<std::string> runArguments = {"run",         "--bg",    "--json",
                                               "--no-parent", "--label", "brenn=1"};

} // namespace

// isValidAddress takes one or two non-empty parts joined by a single slash, with no part starting
// with '-', no spaces, semicolons or newlines, up to 128 characters; Cyrillic letters are allowed.
// isValidAgent also forbids the slash and caps the length at 64, so 65 to 128 x's pass as an
// address but not as an agent.
TEST(HerdrToolRules, AddressesAndAgents) {
    struct Case {
        std::string text;
        bool address;
        bool agent;
    } cases[] = {
        {"w", true, true},
        {"ws/t-1", true, false},
        {"проект/агент_2.x", true, false},
        {"a/b/c", false, false},
        {"a//b", false, false},
        {"/a", false, false},
        {"a/", false, false},
        {"-a", false, false},
        {"a/-b", false, false},
        {"a b", false, false},
        {"a;b", false, false},
        {"", false, false},
        {std::string(64, 'x'), true, true},
        {std::string(65, 'x'), true, false},
        {std::string(128, 'x'), true, false},
        {std::string(129, 'x'), false, false},
        {"a\nb", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HerdrSource::isValidAddress(c.text), c.address) << c.text;
        EXPECT_EQ(HerdrSource::isValidAgent(c.text), c.agent) << c.text;
    }
}

// failureText keeps the first non-blank line trimmed, falls back to "hc failed" when there is
// none, and cuts a line longer than 200 characters to 199 plus an ellipsis: 200 e's are kept
// whole, 250 become 199 and "…".
TEST(HerdrToolRules, FailureText) {
    struct Case {
        std::string output;
        std::string text;
    } cases[] = {
        {"", "hc failed"},
        {"\n \t\n\n", "hc failed"},
        {"  error: no such template \t\nmore", "error: no such template"},
        {"\n\nsecond line first", "second line first"},
        {std::string(200, 'e'), std::string(200, 'e')},
        {std::string(250, 'e') + "\nnext", std::string(199, 'e') + "\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HerdrSource::failureText(c.output), c.text) << c.output;
}

// The arguments reach hc unchanged and unsplit, so "a b; $(rm -rf ~)" arrives as the second of two
// arguments. hc runs in HOME without HC_TERMINAL_ID, and standard error and output are collected
// into one text next to the exit status.
TEST_F(HerdrToolTest, RunsTheToolWithoutAShellInTheHomeFolder) {
    setenv("HC_TERMINAL_ID", "outer", 1);
    fakeHC(
        R"(pwd; echo "${HC_TERMINAL_ID-unset}"; echo "$#:$1|$2"; echo err >&2; echo out; exit 3)");
    // The last argument is the time limit in seconds.
    auto run = HerdrSource::runHC({"kill", "a b; $(rm -rf ~)"}, 10);
    unsetenv("HC_TERMINAL_ID");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 3);
    EXPECT_EQ(run->output, home.path().string() + "\nunset\n2:kill|a b; $(rm -rf ~)\nerr\nout\n");

    // When hc cannot be run, runHC gives nothing and the operations report noHerdr.
    HerdrSource::hcPath = (home / "missing/hc").string();
    EXPECT_EQ(HerdrSource::runHC({"templates"}, 10), std::nullopt);
    EXPECT_EQ(HerdrSource::newTerminal(std::nullopt, std::nullopt),
              (std::variant<std::string, Failure>(Failure::noHerdr())));
    EXPECT_EQ(HerdrSource::kill("w/t"), Failure::noHerdr());
}

TEST_F(HerdrToolTest, AToolThatHangsIsEndedAtItsLimit) {
    using Clock = std::chrono::steady_clock;
    // Ignores the termination request: killed 2 s later, reported with the time-out text.
    fakeHC("trap '' TERM; echo started; while :; do sleep 0.05; done");
    // A limit of 1.5 s is reported as "1 s", and the run lasts at least the limit plus the 2 s
    // allowed after the termination request, ending with status 124.
    auto start = Clock::now();
    auto run = HerdrSource::runHC({"run"}, 1.5);
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(run, (HCRun{124, "hc did not answer within 1 s"}));
    EXPECT_GE(took, 3.4);
    EXPECT_LT(took, 10);

    // Ends on the request within the 2 s: its own status and output.
    // (The shell's own notes on its killed jobs are kept out of the output.)
    fakeHC("exec 2>/dev/null; trap 'echo bye; exit 7' TERM; echo hi; while :; do sleep 0.05; done");
    // The script exits with 7 on the request, so its own status and output are returned instead of
    // the time-out answer.
    EXPECT_EQ(HerdrSource::runHC({"run"}, 1), (HCRun{7, "hi\nbye\n"}));

    // The operations fail with the time-out text.
    HerdrSource::runner = [](const std::vector<std::string>&) {
        return std::optional<HCRun>(HCRun{124, "hc did not answer within 30 s"});
    };
    EXPECT_EQ(HerdrSource::kill("w/t"), Failure::herdr("hc did not answer within 30 s"));
}

TEST_F(HerdrToolTest, AGrandchildHoldingTheOutputOpenDoesNotHideTheAnswer) {
    using Clock = std::chrono::steady_clock;
    // The backgrounded sleep keeps the output pipe open for 6 s after hc exits; staying under 5 s
    // shows the answer is taken when hc itself ends.
    fakeHC(R"(echo '{"address":"w/t1"}'; sleep 6 & exit 0)");
    auto start = Clock::now();
    auto result = HerdrSource::newTerminal(std::nullopt, std::nullopt);
    EXPECT_EQ(result, (std::variant<std::string, Failure>(std::string("w/t1"))));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5);
}

// Without hc nothing is listed, not even installed agents; the check is guarded because findHC may
// still find an hc installed on the machine.
TEST_F(HerdrToolTest, TemplatesAndInstalledAgents) {
    // Without hc nothing is listed, installed agents included.
    install("claude");
    HerdrSource::hcPath = std::nullopt;
    if (!HerdrSource::findHC()) {
        EXPECT_TRUE(HerdrSource::templates().empty());
    }

    // hc fails: the installed known agents only.
    install("codex");
    // When the templates run fails, only the installed known agents are listed, marked as not
    // coming from a template, after a single "templates --json" run.
    answer([](auto&) { return HCRun{1, "boom"}; });
    EXPECT_EQ(HerdrSource::templates(), (std::vector<HerdrAgent>{{"claude", std::nullopt, false},
                                                                 {"codex", std::nullopt, false}}));
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"templates", "--json"}}));

    // A template named like a program keeps the program out; broken entries are left out.
    answer([](auto&) {
        return HCRun{0, R"({"templates":[{"name":"codex","description":"  Codex, fast \n"},
            {"name":"broken","error":"no binary"},{"name":""},{"description":"nameless"},
            {"name":"claude-fast","description":"   "}]})"};
    });
    EXPECT_EQ(HerdrSource::templates(),
              (std::vector<HerdrAgent>{{"codex", "Codex, fast", true},
                                       {"claude-fast", std::nullopt, true},
                                       {"claude", std::nullopt, false}}));

    // Any malformed answer, even one bad entry in an otherwise good list, drops every template and
    // leaves the two installed agents.
    for (const char* malformed :
         {"not json", R"({"templates":{}})", R"({"templates":[{"name":"x"},3]})", "[]"}) {
        answer([malformed](auto&) { return HCRun{0, malformed}; });
        EXPECT_EQ(HerdrSource::templates().size(), 2u) << malformed;
    }

    // A real script answering on standard output.
    HerdrSource::runner = nullptr;
    fakeHC(R"(echo '{"templates":[{"name":"gemini-pro"}]}')");
    EXPECT_EQ(HerdrSource::templates().front(), (HerdrAgent{"gemini-pro", std::nullopt, true}));
}

// agentCommand gives the full path of an installed known agent, but only while no usable template
// of that name exists; a template with an error does not count. Unknown names and agents not
// installed give nothing.
TEST_F(HerdrToolTest, AgentCommandChoosesTemplateOrProgram) {
    auto claude = install("claude");
    std::string templates = R"({"templates":[]})";
    answer([&](auto&) { return HCRun{0, templates}; });
    EXPECT_EQ(HerdrSource::agentCommand("claude"), claude);
    EXPECT_EQ(HerdrSource::agentCommand("codex"), std::nullopt) << "not installed";
    EXPECT_EQ(HerdrSource::agentCommand("mytool"), std::nullopt) << "not a known agent";
    templates = R"({"templates":[{"name":"claude","error":"broken"}]})";
    EXPECT_EQ(HerdrSource::agentCommand("claude"), claude);
    templates = R"({"templates":[{"name":"claude"}]})";
    EXPECT_EQ(HerdrSource::agentCommand("claude"), std::nullopt) << "the host's template";
}

TEST_F(HerdrToolTest, NewTerminal) {
    using Result = std::variant<std::string, Failure>;
    auto claude = install("claude");
    std::string templates = R"({"templates":[]})";
    // The warning line before the JSON must be skipped when looking for the address.
    HCRun created{0, "warning: old config\n{\"address\":\"ws/t3\"}\n"};
    answer([&](const std::vector<std::string>& arguments) {
        return arguments[0] == "templates" ? HCRun{0, templates} : created;
    });

    EXPECT_EQ(HerdrSource::newTerminal(std::nullopt, std::nullopt), Result("ws/t3"));
    EXPECT_EQ(calls.back(), runArguments);

    auto withAgent = runArguments;
    // The working folder goes as one argument despite its space, and the agent's program path
    // comes after "--".
    withAgent.insert(withAgent.end(), {"--cwd", "/src/my app", "--", claude});
    EXPECT_EQ(HerdrSource::newTerminal("claude", "/src/my app"), Result("ws/t3"));
    EXPECT_EQ(calls.back(), withAgent);

    // Once a template named claude exists, the name itself is passed instead of the path; an
    // unknown name such as "my-template" is passed as a template name as well.
    templates = R"({"templates":[{"name":"claude"}]})";
    HerdrSource::newTerminal("claude", std::nullopt);
    EXPECT_EQ(calls.back().back(), "claude");
    HerdrSource::newTerminal("my-template", std::nullopt);
    EXPECT_EQ(calls.back().back(), "my-template");

    // Agent names that fail isValidAgent are refused before anything runs, as the empty calls list
    // shows.
    calls.clear();
    EXPECT_EQ(HerdrSource::newTerminal("-rf", std::nullopt),
              Result(Failure::herdr("invalid agent")));
    EXPECT_EQ(HerdrSource::newTerminal("a/b", std::nullopt),
              Result(Failure::herdr("invalid agent")));
    EXPECT_TRUE(calls.empty()) << "nothing runs for a rejected agent";

    // Only the first JSON object in the output is read, and its address must pass isValidAddress.
    // Otherwise the failure carries failureText of the output, as it does for a non-zero status.
    struct Case {
        const char* name;
        HCRun run;
        Result result;
    } cases[] = {
        {"no address", {0, "{\"ok\":true}\n"}, Failure::herdr("{\"ok\":true}")},
        {"an address that breaks the rule",
         {0, "{\"address\":\"a/b/c\"}"},
         Failure::herdr("{\"address\":\"a/b/c\"}")},
        {"the first object decides",
         {0, "{\"id\":1}\n{\"address\":\"w/t\"}"},
         Failure::herdr("{\"id\":1}")},
        {"no JSON at all", {0, "done\n"}, Failure::herdr("done")},
        {"a failure status",
         {2, "  error: host not running\n"},
         Failure::herdr("error: host not running")},
        {"a failure status without output", {1, ""}, Failure::herdr("hc failed")},
    };
    for (const auto& c : cases) {
        created = c.run;
        EXPECT_EQ(HerdrSource::newTerminal(std::nullopt, std::nullopt), c.result) << c.name;
    }
    // A run that cannot start at all gives noHerdr.
    answer([](auto&) { return std::nullopt; });
    EXPECT_EQ(HerdrSource::newTerminal(std::nullopt, std::nullopt), Result(Failure::noHerdr()));
}

// Success is decided by the status alone, so the output "not read" is ignored. A failure status
// gives failureText of the output, and an invalid address, "--all" included, is refused before any
// run.
TEST_F(HerdrToolTest, Kill) {
    HCRun answerRun{0, "not read"};
    answer([&](auto&) { return answerRun; });
    EXPECT_EQ(HerdrSource::kill("ws/t1"), std::nullopt);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"kill", "--json", "ws/t1"}));
    answerRun = {1, "no such terminal\n"};
    EXPECT_EQ(HerdrSource::kill("ws/t1"), Failure::herdr("no such terminal"));
    calls.clear();
    EXPECT_EQ(HerdrSource::kill("a/b/c"), Failure::herdr("invalid address"));
    EXPECT_EQ(HerdrSource::kill("--all"), Failure::herdr("invalid address"));
    EXPECT_TRUE(calls.empty());
}

// attachCommand single-quotes the hc path and the address, writing a quote inside as '\'', adds
// --observe when asked, and gives nothing for an invalid address or an absent hc path.
// attachAddress reads the address back only from lines shaped like the ones attachCommand writes;
// another program, another subcommand, an unknown option or an invalid address gives nothing.
TEST(HerdrToolRules, AttachLines) {
    auto line = HerdrSource::attachCommand("ws/t1", false, "/opt/it's/hc");
    EXPECT_EQ(line, R"('/opt/it'\''s/hc' attach --history 1000 'ws/t1')");
    EXPECT_EQ(HerdrSource::attachCommand("ws/t1", true, "/usr/local/bin/hc"),
              "'/usr/local/bin/hc' attach --history 1000 --observe 'ws/t1'");
    EXPECT_EQ(HerdrSource::attachCommand("a/b/c", false, "/bin/hc"), std::nullopt);
    EXPECT_EQ(HerdrSource::attachCommand("ws/t1", false, std::nullopt), std::nullopt);

    auto written = HerdrSource::attachCommand("ws/t1", true, "/usr/local/bin/hc");
    EXPECT_EQ(HerdrSource::attachAddress(written), "ws/t1");
    for (std::optional<std::string> refused :
         {std::optional<std::string>(), std::optional<std::string>("'/bin/hx' attach 'ws/t1'"),
          std::optional<std::string>("attach ws/t1"),
          std::optional<std::string>("hc attach --history 1000 attach"),
          std::optional<std::string>("hc attach -x"), std::optional<std::string>("hc attach a/b/c"),
          std::optional<std::string>("hc run ws/t1")})
        EXPECT_EQ(HerdrSource::attachAddress(refused), std::nullopt) << refused.value_or("none");

    // companionCommand turns an attach line into "herdr <address>" only when the typed input ends
    // in a carriage return or newline, and only for lines attachAddress accepts.
    EXPECT_EQ(HerdrSource::companionCommand(*written, "\r"), "herdr ws/t1");
    EXPECT_EQ(HerdrSource::companionCommand(*written, "x\n"), "herdr ws/t1");
    EXPECT_EQ(HerdrSource::companionCommand(*written, "ls"), std::nullopt);
    EXPECT_EQ(HerdrSource::companionCommand("vim notes", "\r"), std::nullopt);
}
