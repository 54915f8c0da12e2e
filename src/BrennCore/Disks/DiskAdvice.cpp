/*
 * Sorts scanned folders and files into kinds of disk space, each with a safety level, English and
 * Russian texts and an action, and chooses which of them to advise. `classify` runs an ordered
 * list of path rules where the first match wins, so the order settles paths that several rules
 * would take. `advice` walks the size tree through `collectAdvice`, which descends through
 * container folders instead of advising them. It then adds big files not already under an advised
 * path, sorts by safety then size, and cuts the list to the limit. Bundle reading and the
 * protected-bundle list come from the cleanup code.
 */
#include "BrennCore/Disks/DiskAdvice.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Cleanup/Uninstall.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ulmar::DiskUsage {

namespace {

// Compares whole components: "/a/bc" is not inside "/a/b" because the character after the prefix
// must be a slash. A path equal to the folder counts as inside.
bool isInside(std::string_view path, std::string_view folder) {
    return path == folder ||
           (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
            path[folder.size()] == '/');
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

/// The last component, a trailing slash ignored.
std::string_view lastName(std::string_view path) {
    // Stops at one character, so "/" gives an empty name, while "/x/y/" gives "y".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The extension of a name in lower case; empty without a dot.
std::string extensionOf(std::string_view name) {
    // Uses the last dot: "a.tar.gz" gives "gz", a hidden name such as ".npm" gives "npm", and a
    // name ending in a dot gives an empty extension. Only ASCII letters are lowered.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

template <std::size_t N>
bool among(std::string_view value, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

Kind kind(Safety safety, std::string what, std::string whatRu, std::string how, std::string howRu,
          Action action) {
    return Kind{safety,         std::move(what),  std::move(whatRu),
                std::move(how), std::move(howRu), std::move(action)};
}

// A home-relative folder with its English and Russian label. Every entry shares rule 3's advice
// and cleanup action.
struct DeveloperCache {
    std::string_view relative, what, whatRu;
};

// Tried in array order, and each entry covers the folder and everything below it.
constexpr std::array<DeveloperCache, 12> developerCaches{{
    {"Library/Developer/Xcode/DerivedData", "Xcode build data", "Данные сборки Xcode"},
    {"Library/Developer/CoreSimulator/Caches", "Simulator caches", "Кэши симуляторов"},
    {"Library/Developer/Xcode/iOS DeviceSupport", "iOS device symbols", "Символы устройств iOS"},
    {"Library/Developer/Xcode/watchOS DeviceSupport", "watchOS device symbols",
     "Символы устройств watchOS"},
    {".npm", "npm cache", "Кэш npm"},
    {".gradle/caches", "Gradle caches", "Кэши Gradle"},
    {".cache", "Tool caches", "Кэши инструментов"},
    {".cargo/registry", "Rust packages", "Пакеты Rust"},
    {"go/pkg/mod", "Go modules", "Модули Go"},
    {".m2/repository", "Maven packages", "Пакеты Maven"},
    {".pub-cache", "Dart packages", "Пакеты Dart"},
    {".cocoapods", "CocoaPods specs", "Спецификации CocoaPods"},
}};

} // namespace

bool isProtectedBundle(const std::string& bundleID) {
    return Uninstall::protectedBundleIDs().contains(bundleID);
}

Kind classify(const std::string& path, const std::string& home) {
    // The name and the extension are computed once for all the name and extension rules (6, 10,
    // 19, 22, 23, 25, 26).
    const std::string_view name = lastName(path);
    const std::string ext = extensionOf(name);
    // Order matters because the first matching rule returns. For example,
    // ~/Library/Developer/Xcode/DerivedData is caught by rule 3 before rule 6 sees the name
    // DerivedData. Archives and simulator devices are caught before the general Library rules 17
    // and 18. Anything else under ~/Library ends at rule 18 before the extension rules, so a .dmg
    // there is labelled account library, not installer.
    auto inHome = [&](std::string_view relative) {
        // Builds `home + "/" + relative` on each call and tests component-wise containment.
        return isInside(path, home + "/" + std::string(relative));
    };

    // 1. The system and what the scan did not count.
    if (path == "/System")
        return kind(Safety::keep, "Linux, swap, snapshots, other users and the folders not counted",
                    "Linux, своп, снимки, другие пользователи и непосчитанные папки",
                    "Linux manages its part. Folders not counted (Desktop, Documents, app data, "
                    "Mail…) are in here too: allow them to see their sizes.",
                    "Свою часть ведёт Linux. Сюда же входят непосчитанные папки («Рабочий стол», "
                    "«Документы», данные программ, «Почта»…): разрешите их, чтобы увидеть размеры.",
                    Action::settings(storageSettingsURL));
    // 2. Trash.
    if (inHome(".Trash") || name == ".Trashes")
        return kind(Safety::safe, "Trash", "Корзина", "Empty the Trash in the file manager.",
                    "Очистите Корзину в файловом менеджере.", Action::reveal(path));
    // 3. Developer caches.
    for (const auto& cache : developerCaches)
        if (inHome(cache.relative))
            return kind(Safety::safe, std::string(cache.what), std::string(cache.whatRu),
                        "Rebuilt or downloaded again when needed. Remove in Clean up.",
                        "Пересоберётся или скачается заново. Удаляется в «Очистке».",
                        Action::cleanup());
    // 4. Application caches.
    if (inHome("Library/Caches"))
        return kind(
            Safety::safe, "Cache", "Кэш",
            "Apps rebuild their caches. Clean up removes the developer ones; others: quit "
            "the app, then move the folder to the Trash.",
            "Программы пересоздают кэш сами. Кэши разработки удаляет «Очистка»; остальные — "
            "закройте программу и перенесите папку в Корзину.",
            Action::cleanup());
    // 5. Logs.
    if (inHome("Library/Logs"))
        return kind(Safety::safe, "Logs", "Журналы", "Old logs can go.",
                    "Старые журналы можно удалить.", Action::reveal(path));
    // 6. Build folders of projects.
    if (among(name,
              std::array<std::string_view, 4>{"node_modules", ".build", "DerivedData", "Pods"}))
        return kind(Safety::safe, "Build folder of a project", "Папка сборки проекта",
                    "Restored by npm install / swift build / pod install. Clean up removes idle "
                    "ones.",
                    "Восстановится через npm install / swift build / pod install. Неиспользуемые "
                    "удаляет «Очистка».",
                    Action::cleanup());
    // 7. Device backups.
    if (inHome("Library/Application Support/MobileSync"))
        return kind(Safety::review, "iPhone and iPad backups", "Резервные копии iPhone и iPad",
                    "Delete old backups in the program that made them, never in this folder.",
                    "Старые копии удаляйте в программе, которая их сделала, не в этой папке.",
                    Action::reveal(path));
    // 8. Xcode archives.
    if (inHome("Library/Developer/Xcode/Archives"))
        return kind(
            Safety::review, "Xcode archives", "Архивы Xcode",
            "Needed to read crash reports of builds you shipped. Delete old ones in Xcode → "
            "Window → Organizer.",
            "Нужны, чтобы читать отчёты о сбоях выпущенных сборок. Старые удаляйте в Xcode "
            "→ Window → Organizer.",
            Action::reveal(path));
    // 9. Simulator devices.
    if (inHome("Library/Developer/CoreSimulator/Devices"))
        return kind(Safety::review, "Simulator devices", "Устройства симуляторов",
                    "Each holds its apps and data. Delete unused ones in Xcode → Window → Devices "
                    "and Simulators; Clean up removes those of removed iOS versions.",
                    "В каждом — его программы и данные. Ненужные удаляйте в Xcode → Window → "
                    "Devices and Simulators; устройства удалённых версий iOS удаляет «Очистка».",
                    Action::reveal(path));
    // 10. Photos library.
    if (endsWith(name, ".photoslibrary"))
        return kind(Safety::keep, "Photos library", "Медиатека «Фото»",
                    "Never delete files inside. Delete photos in Photos, or turn on Photos → "
                    "Settings → iCloud → Optimize Mac Storage.",
                    "Ничего не удаляйте внутри. Удаляйте снимки в «Фото» или включите «Фото» → "
                    "Настройки → iCloud → «Оптимизировать хранилище Mac».",
                    Action::reveal(path));
    // 11. Music library.
    if (inHome("Music/Music") || inHome("Music/iTunes"))
        return kind(Safety::keep, "Music library", "Медиатека «Музыки»",
                    "Manage it in the Music app.", "Управляйте ею в «Музыке».",
                    Action::reveal(path));
    // 12. Mail.
    if (inHome("Library/Mail"))
        return kind(
            Safety::keep, "Mail", "Почта",
            "Delete old messages with large attachments in Mail; do not delete these files.",
            "Удаляйте старые письма с крупными вложениями в «Почте»; файлы здесь не "
            "трогайте.",
            Action::settings(storageSettingsURL));
    // 13. Messages attachments.
    if (inHome("Library/Messages"))
        return kind(Safety::keep, "Messages attachments", "Вложения «Сообщений»",
                    "Review them in Messages.", "Просмотрите их в «Сообщениях».",
                    Action::settings(storageSettingsURL));
    // 14. iCloud Drive.
    if (inHome("Library/Mobile Documents"))
        return kind(Safety::keep, "iCloud Drive", "iCloud Drive",
                    "Deleting here deletes it from iCloud on all devices. To free space keep it in "
                    "iCloud: remove the downloaded copy in the iCloud client.",
                    "Удаление здесь удаляет файл из iCloud на всех устройствах. Чтобы освободить "
                    "место, оставьте его в iCloud: удалите загруженную копию в клиенте iCloud.",
                    Action::settings(accountSettingsURL));
    // 15. Cloud drives.
    if (inHome("Library/CloudStorage"))
        return kind(Safety::keep, "Cloud drive (Google Drive, OneDrive, Dropbox…)",
                    "Облачный диск (Google Диск, OneDrive, Dropbox…)",
                    "Deleting here deletes it in the cloud. Free space with the provider's "
                    "online-only / stream setting.",
                    "Удаление здесь удаляет файл в облаке. Место освобождайте настройкой «только "
                    "онлайн» / потоковой передачей у самого сервиса.",
                    Action::reveal(path));
    // 16. Sandboxed app data.
    if (inHome("Library/Containers") || inHome("Library/Group Containers"))
        return kind(Safety::keep, "App data (sandboxed apps)", "Данные программ (песочница)",
                    "Each app keeps its documents, chats and settings here. Clear them inside the "
                    "app, or remove the whole app with Uninstall.",
                    "Здесь документы, переписки и настройки программ. Очищайте их в самой "
                    "программе или удалите программу целиком через «Удалить программу».",
                    Action::reveal(path));
    // 17. App data.
    if (inHome("Library/Application Support"))
        return kind(Safety::keep, "App data", "Данные программ",
                    "Settings and data of apps; removed together with the app by Uninstall.",
                    "Настройки и данные программ; удаляются вместе с программой через «Удалить "
                    "программу».",
                    Action::reveal(path));
    // 18. The account's library.
    if (inHome("Library"))
        return kind(Safety::keep, accountLibraryWhat,
                    "Настройки и системные данные вашей учётной записи", "Do not delete by hand.",
                    "Вручную не удаляйте.", Action::reveal(path));
    // 19. Virtual machine disks.
    if (among(std::string_view(ext),
              std::array<std::string_view, 7>{"vmwarevm", "utm", "pvm", "vbox", "qcow2", "vdi",
                                              "vmdk"}) ||
        name == "Docker.raw")
        return kind(
            Safety::review, "Virtual machine disk", "Диск виртуальной машины",
            "Delete the virtual machine in its app (VMware, UTM, Parallels, Docker), not "
            "the file.",
            "Удаляйте виртуальную машину в её программе (VMware, UTM, Parallels, Docker), а "
            "не файл.",
            Action::reveal(path));
    // 20. Application bundles.
    if (endsWith(path, ".app") && (isInside(path, "/Applications") || inHome("Applications"))) {
        std::string bundleID;
        // Reads the bundle's Info and takes its CFBundleIdentifier; if either step fails, the ID
        // stays empty.
        if (auto info = Bundles::readInfo(path))
            bundleID = Bundles::text(*info, "CFBundleIdentifier").value_or("");
        // Protected bundles get `Action::none`, so they never count toward `mostUninstalls` in
        // `collectAdvice`.
        if (isProtectedBundle(bundleID))
            return kind(Safety::keep, "Part of the system", "Часть системы", "Cannot be removed.",
                        "Удалить нельзя.", Action::none());
        // The only place in `classify` that yields `Action::uninstall`. It applies to .app paths
        // at any depth under /Applications or ~/Applications.
        return kind(Safety::review, "App", "Программа",
                    "Not needed any more? Remove it with its files: Uninstall.",
                    "Больше не нужна? Удалите вместе с её файлами: «Удалить программу».",
                    Action::uninstall(path));
    }
    // 21. Applications folders.
    if (path == "/Applications" || path == home + "/Applications")
        return kind(Safety::review, "Apps", "Программы",
                    "Remove the ones you do not use with Uninstall.",
                    "Ненужные удаляйте через «Удалить программу».", Action::reveal(path));
    // 22. Disk indexes.
    if (among(name, std::array<std::string_view, 3>{".Spotlight-V100", ".fseventsd",
                                                    ".DocumentRevisions-V100"}))
        return kind(Safety::keep, "Disk index kept by macOS", "Служебный индекс macOS на диске",
                    "Managed by macOS.", "Этим управляет macOS.", Action::none());
    // 23. Time Machine backups.
    if (name == "Backups.backupdb" || ext == "backup" || ext == "sparsebundle")
        return kind(Safety::keep, "Time Machine backups", "Резервные копии Time Machine",
                    "Delete old backups only in Time Machine (or let it thin them out), never in "
                    "the file manager.",
                    "Старые копии удаляйте только в Time Machine (или пусть она прореживает сама), "
                    "не в файловом менеджере.",
                    Action::reveal(path));
    // 24. Hidden tool folders of the home folder.
    if (path.starts_with(home + "/.") && !inHome(".Trash"))
        return kind(Safety::review, "Data of a command-line tool (hidden folder)",
                    "Данные программы командной строки (скрытая папка)",
                    "Settings, history and downloads of a tool such as an AI agent or a package "
                    "manager. Clear it with the tool's own commands.",
                    "Настройки, история и загрузки инструмента — AI-агента, менеджера пакетов. "
                    "Очищайте его собственными командами.",
                    Action::reveal(path));
    // 25. App databases and libraries.
    if (among(std::string_view(ext),
              std::array<std::string_view, 6>{"dtbase2", "dtsparse", "lrcat", "fcpbundle", "logicx",
                                              "aplibrary"}))
        return kind(Safety::keep,
                    "Database or library of an app (DEVONthink, Lightroom, Final Cut…)",
                    "База или библиотека программы (DEVONthink, Lightroom, Final Cut…)",
                    "Never delete files inside; delete items in the app, or move the whole library "
                    "with the app's help.",
                    "Ничего не удаляйте внутри; удаляйте записи в самой программе или переносите "
                    "библиотеку целиком по её инструкции.",
                    Action::reveal(path));
    // 26. Installers (an image inside a bundle is none).
    if (among(std::string_view(ext),
              std::array<std::string_view, 5>{"dmg", "pkg", "mpkg", "xip", "iso"}) &&
        path.find(".app/") == std::string::npos)
        return kind(Safety::safe, "Installer", "Установщик",
                    "Once the app is installed the installer can go; download it again if needed.",
                    "После установки установщик можно удалить; при необходимости скачайте заново.",
                    Action::reveal(path));
    // 27. Downloads.
    if (inHome("Downloads"))
        return kind(Safety::review, "Downloads", "Загрузки",
                    "Your downloads: sort them and delete what you no longer need.",
                    "Ваши загрузки: разберите и удалите ненужное.", Action::reveal(path));
    // 28. Everything else.
    return kind(Safety::review, yourFilesWhat, "Ваши файлы",
                "Yours to decide: keep, move to another drive or delete.",
                "Решать вам: оставить, перенести на другой диск или удалить.",
                Action::reveal(path));
}

namespace {

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string.
// `collectAdvice` uses it to find the folder holding a node.
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Container folders and the account library are passed through to their children. "Your files"
// folders are advised only for what their children's advice leaves over. Every other kind becomes
// one advice for the whole node and stops the descent, so nothing below an advised folder is
// advised again. `uninstalls` is shared across the whole walk.
void collectAdvice(const Node& node, const std::string& home,
                   const std::set<std::string>& containers, std::vector<Advice>& list,
                   int& uninstalls) {
    // Small or locked nodes are skipped together with their whole subtree.
    if (node.bytes < smallestAdvisedFolder || node.lock) return;
    auto answer = classify(node.path, home);
    auto holder = folderOf(node.path);
    // There are three pass-through cases: a listed container, anything directly in /Applications
    // that is not an .app, and anything classified as account library. Example:
    // /Applications/Utilities is passed through, so the apps inside it get their own advice.
    if (containers.contains(node.path) ||
        (holder == "/Applications" && !endsWith(node.path, ".app")) ||
        answer.what == accountLibraryWhat) {
        for (const auto& child : node.children)
            collectAdvice(child, home, containers, list, uninstalls);
        return;
    }
    if (answer.what == yourFilesWhat) {
        // `before` marks where this subtree's advice begins, so `inside` sums only what the
        // children added.
        auto before = list.size();
        for (const auto& child : node.children)
            collectAdvice(child, home, containers, list, uninstalls);
        std::int64_t inside = 0;
        for (auto i = before; i < list.size(); ++i)
            inside += list[i].bytes;
        // Example: a folder of 1000 bytes whose children's advice sums to 700 leaves 300. The
        // folder itself is listed with those 300 bytes only if they reach `smallestAdvisedFolder`.
        auto remainder = node.bytes - inside;
        // A "your files" folder that is not directly inside a container is never listed itself,
        // only through its children.
        if (containers.contains(holder) && remainder >= smallestAdvisedFolder)
            list.push_back(Advice{node.path, node.name, remainder, std::move(answer)});
        return;
    }
    // The counter rises before the test, so with `mostUninstalls` at 8 the ninth app and every
    // later one are dropped. Nothing below a dropped app is walked either.
    if (answer.action.kind == Action::Case::uninstall && ++uninstalls > mostUninstalls) return;
    list.push_back(Advice{node.path, node.name, node.bytes, std::move(answer)});
}

std::vector<Advice> advice(const Report& report, const std::string& home, std::size_t limit) {
    // Folders that are walked through rather than advised, among them the volume and the scan
    // root.
    std::set<std::string> containers{home,
                                     report.volume.path,
                                     report.root.path,
                                     "/Applications",
                                     home + "/Applications",
                                     home + "/Library",
                                     home + "/Library/Application Support"};
    std::vector<Advice> list;
    int uninstalls = 0;
    collectAdvice(report.root, home, containers, list, uninstalls);
    for (const auto& file : report.bigFiles) {
        if (file.bytes < smallestAdvisedFile) continue;
        // Uses the same component check as `isInside`. Only advised paths cover a file; a file
        // lying only in a passed-through container is not covered.
        bool covered = std::any_of(list.begin(), list.end(), [&](const Advice& a) {
            return file.path.size() > a.path.size() && file.path.starts_with(a.path) &&
                   file.path[a.path.size()] == '/';
        });
        if (covered) continue;
        auto answer = classify(file.path, home);
        // Big files of a keep kind are dropped here, whereas folders of a keep kind stay in the
        // list.
        if (answer.safety == Safety::keep) continue;
        list.push_back(
            Advice{file.path, std::string(lastName(file.path)), file.bytes, std::move(answer)});
    }
    // Ordered by Safety's declared order, then by size, biggest first. `stable_sort` keeps the
    // walk order for ties.
    std::stable_sort(list.begin(), list.end(), [](const Advice& a, const Advice& b) {
        if (a.kind.safety != b.kind.safety) return a.kind.safety < b.kind.safety;
        return a.bytes > b.bytes;
    });
    // A limit of zero gives an empty list.
    if (list.size() > limit) list.resize(limit);
    return list;
}

} // namespace ulmar::DiskUsage
