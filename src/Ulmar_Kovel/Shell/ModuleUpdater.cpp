/*
 * Runs the program's own update. The auto-check switch and the time of the last check live in the
 * standard defaults. The blocking check and download steps run on the background executor, and
 * each result comes back on the main executor, where the published fields change and `changed` is
 * emitted. `checking_` turns away a second check and `busy_` a second install, but a check and an
 * install may run side by side. An install needs a release offered by an earlier check, then a
 * good download, then the swap, and it ends the process through the terminate action.
 */
#include "Ulmar_Kovel/Shell/ModuleUpdater.h"

#include "BrennCore/Store/Clock.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QPointer>
#include <exception>

namespace ulmar {

namespace {

// Rethrows the stored exception to get text from it: a std::exception gives its what() text,
// anything else thrown gives a fixed phrase. The user reads this text after the lead-in.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Only the lead-in goes through the localized texts; the description is appended as it is.
QString withDescription(std::string_view leadIn, const std::string& description) {
    return Texts::localized(leadIn) + QString::fromStdString(description);
}

} // namespace

ModuleUpdater::ModuleUpdater(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {
    // With no stored value the automatic check is on.
    auto_ = s_.standard.boolean(autoCheckKey).value_or(true);
}

void ModuleUpdater::setAutoCheck(bool on) {
    auto_ = on;
    s_.standard.set(autoCheckKey, on);
    emit changed();
}

void ModuleUpdater::checkIfDue() {
    // Nothing happens while automatic checks are off or an install runs; a check that is already
    // running is turned away by check itself.
    if (!auto_ || busy_) return;
    auto stored = s_.standard.date(checkedAtKey);
    // A missing date counts as the distant past, so with the switch on a program that never
    // checked starts one. Example: a check stored 25 hours ago is 90000 seconds old, more than
    // 86400, so a quiet check starts; one 23 hours ago does nothing.
    Date last = stored ? Date::fromSeconds2001(stored->sinceReference) : Date::distantPast();
    if (s_.clock.now() - last > checkInterval) check(true);
}

void ModuleUpdater::check(bool quietly) {
    if (checking_) return;
    checking_ = true;
    // Any earlier error is cleared when a check starts, quiet or not.
    error_.reset();
    emit changed();
    // The attempt counts even when it fails, so a failing feed is asked once a day at most.
    s_.standard.set(checkedAtKey, platform::PlistDate{s_.clock.now().secondsSince2001()});
    // The product is read from the current module row now, on the main thread. The background work
    // gets copies of the product, the flag, the step and the bundle's version and build, and holds
    // the main executor by reference. `self` lets the reply find out whether the updater was
    // destroyed in the meantime.
    auto product = s_.module().product;
    QPointer<ModuleUpdater> self(this);
    s_.background.post([self, &main = s_.main, product, quietly, check = s_.steps.check,
                        version = s_.bundle.version, build = s_.bundle.build] {
        std::optional<Release> found;
        std::exception_ptr failure;
        try {
            // A missing check step is handled like a failed check.
            if (!check) throw std::runtime_error("no update feed");
            found = check(product, version, build);
        } catch (...) {
            failure = std::current_exception();
        }
        // The text is made on the background thread, so only copies go back to the main thread.
        std::string description = failure ? describe(failure) : std::string();
        main.post([self, found, failure, description, quietly] {
            // The updater was destroyed while the check ran, so the result is dropped.
            if (!self) return;
            // A failure keeps the earlier available_ and upToDate_; only a check that is not quiet
            // shows an error.
            if (failure) {
                if (!quietly)
                    self->error_ =
                        withDescription("Не удалось проверить обновления: ", description);
            } else {
                // A found release is offered for install; none means up to date.
                self->available_ = found;
                self->upToDate_ = !found;
            }
            self->checking_ = false;
            emit self->changed();
        });
    });
}

// Compares the bundle path with each program folder after adding a trailing slash. Example:
// "/opt/apps" matches "/opt/apps/x" but not "/opt/apps2/x". Empty folders are skipped.
bool ModuleUpdater::isInstalledCopy() const {
    const std::string path = s_.bundle.path.string();
    for (const auto& folder : s_.programFolders) {
        std::string prefix = folder.string();
        if (prefix.empty()) continue;
        if (prefix.back() != '/') prefix += '/';
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

// Every failed install ends here: the error is shown and busy is cleared, so install can be tried
// again.
void ModuleUpdater::failInstall(const std::string& description) {
    error_ = withDescription("Обновление не установлено: ", description);
    busy_ = false;
    emit changed();
}

void ModuleUpdater::install() {
    // Nothing happens without an offered release or while an install runs.
    if (!available_ || busy_) return;
    // A copy run from elsewhere is refused before any download, and busy stays false.
    if (!isInstalledCopy()) {
        error_ = Texts::localized(
            "Эта копия запущена не из папки «Программы»: обновить можно только установленную.");
        emit changed();
        return;
    }
    busy_ = true;
    error_.reset();
    emit changed();
    // The release is copied, so a later check that replaces available_ does not change what this
    // install downloads.
    Release release = *available_;
    auto product = s_.module().product;
    QPointer<ModuleUpdater> self(this);
    s_.background.post([self, &main = s_.main, release, product, download = s_.steps.download] {
        std::filesystem::path fresh;
        std::exception_ptr failure;
        try {
            if (!download) throw std::runtime_error("no download");
            fresh = download(release, product);
        } catch (...) {
            failure = std::current_exception();
        }
        std::string description = failure ? describe(failure) : std::string();
        main.post([self, fresh, failure, description, product] {
            // The description goes on as a pointer only when the download failed; it points into
            // the reply's own copy, which outlives the call.
            if (self) self->finishInstall(fresh, failure ? &description : nullptr, product);
        });
    });
}

void ModuleUpdater::finishInstall(const std::filesystem::path& fresh, const std::string* failure,
                                  const SelfUpdate::Product& product) {
    if (failure) {
        failInstall(*failure);
        return;
    }
    try {
        // A missing or throwing swap step fails the install like a failed download, and the
        // process keeps running.
        if (!s_.steps.swapAndRelaunch) throw std::runtime_error("no swap");
        s_.steps.swapAndRelaunch(s_.bundle.path, fresh, s_.pid, true, product);
    } catch (...) {
        failInstall(describe(std::current_exception()));
        return;
    }
    // The swap waits for this process to end, then opens the new copy.
    if (s_.terminate) s_.terminate();
}

} // namespace ulmar
