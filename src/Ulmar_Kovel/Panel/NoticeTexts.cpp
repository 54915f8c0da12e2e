/*
 * Maps a notice to everything its row shows: a sentence, a short title, a symbol, a colour and an
 * optional action. Each is chosen by a switch over the notice kind and, for some kinds, its level,
 * its text code or whether the companion is installed and takes commands. Names and other outside
 * texts pass through isolated before they join a sentence, and absent numbers print as 0.
 * noticeRowFace gathers these pieces for a row. runNoticeAction then sends an action as a
 * companion command when companionCommand yields one, or otherwise calls the matching sink.
 */
#include "Ulmar_Kovel/Panel/NoticeTexts.h"

#include "Platform/Text.h"

namespace ulmar {

namespace {

using Kind = RevurNotice::Kind;
using Level = RevurNotice::Level;
using Operation = NoticeAction::Operation;
using text::isolated;

// An update notice carrying this name is an update of this app itself, and noticeAction sends it
// to this app's settings.
constexpr std::string_view ownName = "Ulmar Kovel";

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// An absent number prints as 0, so a sentence never loses its number. For example, a low-disk
// notice without a number ends in "0 ГБ".
std::string numberOrZero(const std::optional<std::int64_t>& value) {
    return number(value.value_or(0));
}

// Gates optional clauses: absent, zero and negative values all count as nothing to say.
bool positive(const std::optional<std::int64_t>& value) {
    return value && *value > 0;
}

// Known text codes name the reason. Otherwise the exit number is shown when present (3 gives "…с
// кодом 3"), and a generic failure sentence is shown when it is absent.
std::string failedJobText(const RevurNotice& n) {
    const std::string name = isolated(n.name);
    if (n.text == "timedOut") return name + ": остановлена по лимиту времени";
    if (n.text == "stoppedSilent") return name + ": остановлена, молчала";
    if (n.text == "simulatorDown") return name + ": остановлена, симулятор не отвечал";
    if (!n.number) return name + ": завершилась с ошибкой";
    return name + ": завершилась с кодом " + number(*n.number);
}

// Any other code, empty included, falls back to a generic disk fault sentence.
std::string diskHealthText(const RevurNotice& n) {
    const std::string name = isolated(n.name);
    if (n.text == "smart") return name + ": диск не прошёл свою проверку SMART";
    if (n.text == "unreadable") return name + ": на диске есть нечитаемые секторы";
    if (n.text == "sectors") return name + ": диск переносит секторы в резерв";
    if (n.text == "media") return name + ": ошибки носителя SSD";
    if (n.text == "spare") return name + ": у SSD кончается резерв";
    return name + ": диск сообщает о неполадке";
}

// A reason is appended after a colon only for the three known codes. Any other text leaves the
// bare sentence.
std::string vpnText(const RevurNotice& n) {
    const std::string vpn = "VPN " + isolated(n.name) + " отключился";
    if (n.text == "sleep") return vpn + ": Mac спал";
    if (n.text == "network") return vpn + ": менялась сеть";
    if (n.text == "quiet") return vpn + ": по нему ничего не шло";
    return vpn;
}

// The percentage is always shown, 0 when absent. Minutes are added only when number2 exists.
// Example: 40 and 25 give lead + "40%, около 25 мин".
std::string chargeText(std::string_view lead, const RevurNotice& n) {
    std::string text = std::string(lead) + numberOrZero(n.number) + "%";
    if (n.number2) text += ", около " + number(*n.number2) + " мин";
    return text;
}

NoticeAction action(std::string_view label, std::string_view tooltip, Operation operation,
                    std::string ref = {}) {
    return {std::string(label), std::string(tooltip), operation, std::move(ref)};
}

NoticeAction queueAction() {
    return action("Очередь", "Очередь задач в Ulmar Vesko", Operation::queue);
}

NoticeAction overviewAction() {
    return action("Обзор", "Обзор Mac в Ulmar Vesko", Operation::overview);
}

NoticeAction accessAction() {
    return action("Доступ…", "Устройства и доступ в Ulmar Vesko: там доступ отзывают",
                  Operation::access);
}

NoticeAction powerAction() {
    return action("Питание", "История питания в Ulmar Vesko", Operation::power);
}

} // namespace

std::string noticeText(const RevurNotice& n) {
    const std::string name = isolated(n.name);
    switch (n.kind) {
    case Kind::jobSilent:
        // The waiting count is added only when positive, so 0 waiting gives the shorter sentence.
        // number may still be absent and then reads 0.
        if (positive(n.number2))
            return name + ": молчит " + numberOrZero(n.number) + " мин, за ней ждут " +
                   number(*n.number2);
        return name + ": молчит " + numberOrZero(n.number) + " мин";
    case Kind::simulatorsDown:
        // Here number counts waiting tasks, and the clause is dropped unless it is positive.
        if (positive(n.number))
            return "Служба симуляторов не отвечает: ждут задач " + number(*n.number);
        return "Служба симуляторов не отвечает";
    case Kind::jobFailed:
        return failedJobText(n);
    case Kind::jobLost:
        // The notice's text is isolated here just like its name, since it is joined into the
        // sentence.
        return name + ": связь с " + isolated(n.text) + " потеряна";
    case Kind::overloaded:
        // The reasons are the builder's own words, not a name: no isolation.
        return n.text.empty() ? "Mac перегружен" : "Mac перегружен: " + n.text;
    case Kind::aiPaused:
        return name + ": приостановлена Vesko, " + numberOrZero(n.number) + " мин";
    case Kind::aiSlowed:
        return "Задачи ИИ приторможены, пока Mac занят";
    case Kind::quitProposal:
        return "ИИ предлагает закрыть: " + name;
    case Kind::lowDisk:
        return "Мало места на диске: " + numberOrZero(n.number) + " ГБ";
    case Kind::upsOnBattery:
        return chargeText("ИБП от батареи: ", n);
    case Kind::batteryLow:
        return chargeText("Батарея Mac: ", n);
    case Kind::deviceLow:
        return name + ": батарея " + numberOrZero(n.number) + "%";
    case Kind::diskHealth:
        return diskHealthText(n);
    case Kind::hot:
        if (n.number) return "Mac перегрет: процессор " + number(*n.number) + " °C";
        return "Mac перегрет";
    case Kind::update:
        return "Обновление: " + name + " " + isolated(n.text);
    case Kind::internetDown:
        return "Интернета нет ни по одному каналу";
    case Kind::backupLink:
        // The metered wording needs both the "metered" code and a number. Otherwise the sentence
        // names the backup channel without a volume.
        if (n.text == "metered" && n.number)
            return "Интернет через платный канал " + name + ": " + number(*n.number) + " МБ";
        return "Интернет через запасной канал " + name;
    case Kind::guardPaused:
        if (n.number) return "Страж интернета на паузе ещё " + number(*n.number) + " мин";
        return "Страж интернета на паузе";
    case Kind::vpnDropped:
        return vpnText(n);
    case Kind::screenViewed:
        return name + " смотрит экран этого Mac, " + numberOrZero(n.number) + " мин";
    case Kind::remoteClaude:
        return "Удалённый Claude работает на этом Mac: " + name;
    case Kind::scriptFailed:
        // A non-empty text is shown as the error; an empty one gives a generic sentence.
        if (!n.text.empty()) return name + ": ошибка, " + isolated(n.text);
        return name + ": скрипт сообщил об ошибке";
    case Kind::buildReady:
        return name + " " + isolated(n.text) + ": сборка обработана, можно ставить из TestFlight";
    case Kind::buildFailed:
        return name + " " + isolated(n.text) + ": App Store Connect не принял сборку";
    case Kind::checksFailed:
        return name + ": проверки упали, " + isolated(n.text);
    case Kind::macOverloaded:
        if (!n.text.empty()) return name + " перегружен: " + n.text;
        return name + " перегружен";
    }
    // Reached only for a kind value outside the enumerators, and then the sentence is empty.
    return {};
}

std::string noticeShortTitle(const RevurNotice& n) {
    switch (n.kind) {
    case Kind::jobSilent:
        return "Задача молчит";
    case Kind::simulatorsDown:
        return "Симуляторы не отвечают";
    case Kind::jobFailed:
        return "Задача упала";
    case Kind::jobLost:
        return "Связь с Mac потеряна";
    case Kind::overloaded:
        return "Mac перегружен";
    case Kind::aiPaused:
        return "ИИ на паузе";
    case Kind::aiSlowed:
        return "ИИ приторможены";
    case Kind::quitProposal:
        return "ИИ просит закрыть программы";
    case Kind::lowDisk:
        // Only the quantity kinds put their number into the short title, with absent numbers as 0.
        return "Мало места: " + numberOrZero(n.number) + " ГБ";
    case Kind::upsOnBattery:
        return "ИБП от батареи: " + numberOrZero(n.number) + "%";
    case Kind::batteryLow:
        return "Батарея " + numberOrZero(n.number) + "%";
    case Kind::deviceLow:
        return isolated(n.name) + ": " + numberOrZero(n.number) + "%";
    case Kind::diskHealth:
        return "Неполадка диска";
    case Kind::hot:
        return "Mac перегрет";
    case Kind::update:
        return "Есть обновление";
    case Kind::internetDown:
        return "Интернета нет";
    case Kind::backupLink:
        return "Запасной канал";
    case Kind::guardPaused:
        return "Страж на паузе";
    case Kind::vpnDropped:
        return "VPN отключился";
    case Kind::screenViewed:
        return "Экран смотрят";
    case Kind::remoteClaude:
        return "Удалённый Claude";
    case Kind::scriptFailed:
        return "Скрипт упал";
    case Kind::buildReady:
        return "Сборка готова";
    case Kind::buildFailed:
        return "Сборка не принята";
    case Kind::checksFailed:
        return "Проверки упали";
    case Kind::macOverloaded:
        return isolated(n.name) + " перегружен";
    }
    // Same fallback as noticeText: an empty title for an out-of-range kind.
    return {};
}

// The listed kinds have fixed symbols whatever their level. Every other kind shows a triangle, or
// an octagon at critical level.
std::string_view noticeSymbol(const RevurNotice& n) {
    switch (n.kind) {
    case Kind::aiSlowed:
    case Kind::deviceLow:
    case Kind::guardPaused:
        return "info.circle";
    case Kind::update:
        return "arrow.down.circle";
    case Kind::screenViewed:
        return "eye.fill";
    case Kind::remoteClaude:
        return "bolt.horizontal.fill";
    case Kind::buildReady:
        return "checkmark.circle.fill";
    case Kind::macOverloaded:
        return "desktopcomputer";
    default:
        return n.level == Level::critical ? "exclamationmark.octagon.fill"
                                          : "exclamationmark.triangle.fill";
    }
}

RevurPalette::Colour noticeColor(const RevurNotice& n) {
    // buildReady is the only kind coloured good regardless of level. The others follow their
    // level.
    if (n.kind == Kind::buildReady) return RevurPalette::good;
    switch (n.level) {
    case Level::info:
        return RevurPalette::secondary;
    case Level::warning:
        return RevurPalette::warning;
    case Level::critical:
        return RevurPalette::critical;
    }
    return RevurPalette::secondary;
}

std::optional<NoticeAction> noticeAction(const RevurNotice& n, bool veskoTalks,
                                         bool veskoInstalled) {
    switch (n.kind) {
    case Kind::jobSilent:
    case Kind::simulatorsDown:
    case Kind::jobFailed:
    case Kind::jobLost:
        return queueAction();
    case Kind::overloaded:
    case Kind::aiSlowed:
    case Kind::diskHealth:
    case Kind::hot:
        return overviewAction();
    case Kind::aiPaused:
        // Resuming needs the companion to take commands. Without that, the paused task offers the
        // overview instead.
        if (veskoTalks)
            return action("Продолжить",
                          "Снять паузу с этой задачи. Vesko не приостановит её снова 10 минут.",
                          Operation::resumeTask, n.ref);
        return overviewAction();
    case Kind::quitProposal:
        return action("Показать",
                      "Открыть предложение в Ulmar Vesko: там отвечают по каждой программе. "
                      "Закрыть панель не значит отказать.",
                      Operation::quitSuggestion);
    case Kind::lowDisk:
        return action("Очистить…", "Очистка в Ulmar Vesko: ничего не удаляется без подтверждения",
                      Operation::cleanup);
    case Kind::upsOnBattery:
    case Kind::batteryLow:
        return powerAction();
    case Kind::update:
        // Only an update of another program, with the companion installed, leads to the
        // companion's updates. An update of this app, or any update without the companion, opens
        // this app's settings.
        if (n.name != ownName && veskoInstalled)
            return action("Обновления", "Обновления в Ulmar Vesko", Operation::updates);
        return action("Обновления", "Обновление в настройках Ulmar Kovel",
                      Operation::settingsWindow);
    case Kind::backupLink:
        return action("Пауза 15 мин", "Страж интернета 15 минут не переключает каналы",
                      Operation::pauseGuard);
    case Kind::guardPaused:
        return action("Возобновить", "Страж интернета снова следит за каналами",
                      Operation::resumeGuard);
    case Kind::screenViewed:
    case Kind::remoteClaude:
        return accessAction();
    case Kind::checksFailed:
        return action("Открыть", "Открыть этот pull request на GitHub", Operation::openPullRequest,
                      n.ref);
    case Kind::macOverloaded:
        return action("Мои Mac", "Мои Mac в Ulmar Vesko", Operation::otherMacs);
    // These kinds have nowhere to lead, so their rows show no button.
    case Kind::deviceLow:
    case Kind::internetDown:
    case Kind::vpnDropped:
    case Kind::scriptFailed:
    case Kind::buildReady:
    case Kind::buildFailed:
        return std::nullopt;
    }
    return std::nullopt;
}

// Operations handled by the companion become a command string. resumeTask appends the ref, so ref
// "abc" gives "resume abc". The four local operations return none, which runNoticeAction takes as
// the cue to call a sink.
std::optional<std::string> NoticeAction::companionCommand() const {
    switch (operation) {
    case Operation::overview:
        return "section overview";
    case Operation::queue:
        return "queue";
    case Operation::quitSuggestion:
        return "suggestion";
    case Operation::cleanup:
        return "section cleanup";
    case Operation::updates:
        return "section updates";
    case Operation::power:
        return "section power";
    case Operation::access:
        return "section access";
    case Operation::otherMacs:
        return "section macs";
    case Operation::resumeTask:
        return "resume " + ref;
    case Operation::pauseGuard:
    case Operation::resumeGuard:
    case Operation::openPullRequest:
    case Operation::settingsWindow:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ulmar

namespace ulmar {

NoticeRowFace noticeRowFace(const RevurNotice& notice, bool withAction, bool veskoTalks,
                            bool veskoInstalled) {
    // Warning and critical notices get white text and info notices grey. The symbol keeps its own
    // colour from noticeColor.
    bool loud = notice.level != RevurNotice::Level::info;
    NoticeRowFace face{noticeSymbol(notice), noticeColor(notice), noticeText(notice),
                       loud ? RevurPalette::white : RevurPalette::secondary, std::nullopt};
    // Without withAction the face never has an action, even for kinds that define one.
    if (withAction) face.action = noticeAction(notice, veskoTalks, veskoInstalled);
    return face;
}

void runNoticeAction(const NoticeAction& action, const NoticeActionSinks& sinks) {
    // Any sink left empty is skipped, so a caller can wire only the sinks it needs.
    auto call = [](const auto& sink, auto... arguments) {
        if (sink) sink(arguments...);
    };
    // A companion command takes precedence and returns at once, so only the local operations reach
    // the switch.
    if (auto command = action.companionCommand()) {
        call(sinks.sendCompanionCommand, *command);
        return;
    }
    switch (action.operation) {
    case Operation::pauseGuard:
        // The boolean passed to netGuard is false to pause the guard and true to resume it.
        call(sinks.netGuard, false);
        break;
    case Operation::resumeGuard:
        call(sinks.netGuard, true);
        break;
    case Operation::openPullRequest:
        call(sinks.openPullRequest, action.ref);
        break;
    case Operation::settingsWindow:
        call(sinks.showSettings);
        break;
    // Operations that have a command returned above, so nothing is left to do here.
    default:
        break;
    }
}

} // namespace ulmar
