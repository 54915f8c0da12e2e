/*
 * Builds the process-wide services and the single shared panel model. The companion lookup,
 * settings and calendar are function-local statics, made on first use and reused after that.
 * systemServices fills the Services record from platform singletons and standard readers. shared()
 * adds the updater and command hooks, creates the model once, and then gives it the system action
 * services.
 */
#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Queue/ProcessTree.h"
#include "BrennCore/Quota/AIQuotaReader.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/WorkQueues.h"
#include "BrennCore/Updates/SelfUpdate.h"
#include "Platform/Folders.h"
#include "Platform/Languages.h"
#include "RemoteCore/Language/AppLanguage.h"
#include "SessionCore/Herdr/HerdrSource.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "SessionCore/Permissions/PermissionHook.h"
#include "Ulmar_Kovel/CompanionCommands.h"
#include "Ulmar_Kovel/Model/ModelHelpers.h"
#include "Ulmar_Kovel/Model/RevurModel.h"
#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"

namespace ulmar {

namespace {

CompanionLookup& companionLookup() {
    // Each hook adapts a SelfUpdate or platform result to CompanionLookup's own types, turning an
    // absent result into std::nullopt.
    static CompanionLookup lookup(CompanionLookup::Services{
        .workspace = platform::LinuxWorkspace::shared(),
        .programFolders = [] { return Bundles::programFolders(platform::Defaults::standard()); },
        .findInstalled = [](const SelfUpdate::Product& product,
                            const std::vector<std::filesystem::path>& folders)
            -> std::optional<CompanionLookup::Installed> {
            auto found = SelfUpdate::findInstalled(product, folders);
            if (!found) return std::nullopt;
            return CompanionLookup::Installed{found->path, found->version, found->build};
        },
        .readModuleRequests = [](const std::filesystem::path& bundle)
            -> std::optional<CompanionLookup::ModuleRequests> {
            auto declared = SelfUpdate::readModuleRequests(bundle);
            if (!declared) return std::nullopt;
            // The pair is reordered into the record: its second member becomes 1 or 0, and its
            // first is passed on as is.
            return CompanionLookup::ModuleRequests{declared->second ? 1 : 0, declared->first};
        },
        .checkFeed = [](const SelfUpdate::Product& product, const std::string& version,
                        const std::string& build) -> std::optional<CompanionLookup::Release> {
            auto release = SelfUpdate::check(product, version, build);
            if (!release) return std::nullopt;
            return CompanionLookup::Release{release->version, release->build, release->url,
                                            release->sha256};
        },
        .bundleOfProcess = [](pid_t pid) -> std::optional<std::filesystem::path> {
            // A process that cannot be opened or that reports no executable gives no bundle.
            auto process = platform::ProcessInfo::system().open(pid);
            auto executable = process ? process->executable() : std::nullopt;
            if (!executable) return std::nullopt;
            return CompanionLookup::bundleOf(*executable);
        },
    });
    return lookup;
}

} // namespace

RevurModel::Services RevurModel::systemServices(Executor& main) {
    auto& standard = platform::Defaults::standard();
    // Both are statics, so only the first call builds them, with the first executor passed in;
    // later calls with another executor reuse that calendar. The settings constructor asks the
    // companion lookup for its facts once.
    static RevurSettings settings(standard, [] { return companionLookup().settingsFacts(); });
    static RevurCalendar calendar(RevurCalendar::linuxStores(standard), main);
    // updaterAuto, sendCommandIfRunning and watchKeyboard are left empty here; shared() fills the
    // first two.
    return Services{
        .clock = Clock::system(),
        .main = main,
        .background = backgroundExecutor(),
        .defaults = standard,
        .settings = settings,
        .companion = companionLookup(),
        .calendar = calendar,
        .system = RevurSystem::shared(),
        .center = platform::DBusNotificationCenter::shared(),
        .sleep = platform::LinuxSleepWatch::shared(),
        .dataFolder = BrennStore::folder(),
        .transcripts = platform::homeFolder() / ".claude" / "projects",
        .quota =
            QuotaReads{
                .load = [] { return AIQuotaReader::load(); },
                .refresh =
                    [](const std::vector<std::string>& ids, double maxAge) {
                        // The ids and maxAge pass through unchanged, with the standard quota
                        // sources.
                        return AIQuotaReader::refresh(ids, AIQuotaReader::Sources::standard(),
                                                      maxAge);
                    },
                .history = [] { return AIQuotaHistory::load(AIQuotaHistory::fileURL()); },
            },
        .onBattery = [] { return ulmar::onBattery(); },
        .updaterAuto = {},
        .sendCommandIfRunning = {},
        .herdrTemplates = [] { return HerdrSource::templates(); },
        .hookExecutable = [] { return hookExecutablePath(); },
        .claudeSettings = PermissionHook::settingsURL(),
        .watchKeyboard = {},
        .permissionAsks = PermissionAsks::folder(),
        .language = std::string(enumText(appLanguageFor(platform::preferredLanguages()))),
    };
}

RevurModel& RevurModel::shared() {
    // The lambda runs once, under the language's thread-safe static initialisation, so every
    // caller gets the same model.
    static RevurModel* model = [] {
        auto services = systemServices(MainThreadExecutor::shared());
        services.updaterAuto = [] { return ModuleRuntime::shared().updater().autoCheck(); };
        // commands is static, so the captureless sendCommandIfRunning lambda can still reach it
        // after this initialiser returns.
        static CompanionCommands commands(CompanionCommands::Services{
            .center = platform::DBusNotificationCenter::shared(),
            .workspace = platform::LinuxWorkspace::shared(),
            .main = MainThreadExecutor::shared(),
            .background = backgroundExecutor(),
            .clock = Clock::system(),
            .signer = CompanionCommands::moduleKeySigner(BrennStore::folder()),
            .recheckVeskoTalks = [] { return RevurModel::shared().recheckVesko(); },
            .processParents = [] { return readProcessParents(); },
            .home = platform::homeFolder(),
        });
        services.sendCommandIfRunning = [](const std::string& text) {
            commands.sendCompanionCommandIfRunning(text);
        };
        auto* made = new RevurModel(std::move(services)); // lives as long as the process
        // Action services are set only after construction, so the constructor runs without them.
        made->setActionServices(RevurActionServices::system());
        return made;
    }();
    return *model;
}

} // namespace ulmar
