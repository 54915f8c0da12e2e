/*
 * Turns the latest pull request check reading into the GitHub block: an error sentence chosen by
 * the error code, up to three rows of pull requests whose checks are running, and a bottom summary
 * line. The passed and running counts cover every check, not only the rows shown.
 */
#include "Ulmar_Kovel/Blocks/GitHubBlock.h"

#include "Ulmar_Kovel/Shell/Texts.h"

namespace ulmar::GitHubBlock {

Content content(const RevurState& state) {
    const auto& reading = state.checks;
    Content content;
    if (reading.error) {
        // Two error codes get their own advice. Any other error says the figures are the previous
        // ones.
        if (*reading.error == "no-gh")
            content.error = Texts::shown("Программа gh не установлена: проверки спросить нечем.");
        else if (*reading.error == "signed-out")
            content.error = Texts::withText("gh не вошёл в GitHub. В терминале: %@",
                                            Texts::isolated("gh auth login"));
        else
            content.error = Texts::shown("GitHub не ответил, цифры прежние.");
    }
    long long passed = 0, running = 0;
    for (const auto& check : reading.checks) {
        if (check.state == PullRequestCheck::State::passed) ++passed;
        if (check.state != PullRequestCheck::State::running) continue;
        ++running;
        // Running checks are still counted after the row list holds rowLimit rows.
        if (content.rows.size() < rowLimit)
            content.rows.push_back(
                {check.id(), Texts::isolated(check.repository + "#" + std::to_string(check.number)),
                 Texts::isolated(check.title), check.url});
    }
    // An error with no checks leaves the bottom empty, so the error stands alone. The summary
    // needs at least one passed or four running checks, so 0 passed and 2 running shows no bottom
    // line.
    if (reading.error && reading.checks.empty()) {
    } else if (!reading.at) {
        content.bottom = Texts::shown("Ещё не спрашивали.");
    } else if (reading.checks.empty()) {
        content.bottom = Texts::shown("Открытых pull request нет.");
    } else if (passed >= 1 || running >= 4) {
        content.bottom = Texts::withNumbers("Прошли: %lld, идут: %lld", {passed, running});
    }
    return content;
}

} // namespace ulmar::GitHubBlock
