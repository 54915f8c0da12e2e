/*
 * Drives the settings form through its widgets and checks what reaches the settings store and the
 * screen. SettingsViewTest builds on SettingsFixture, whose fake calendar store, model, workspace,
 * shortcut list and task queues the tests adjust. It adds helpers that list visible sections, read
 * a stored string list and pick a combo-box entry as a user would. Each test changes a control or
 * the fixture state, then runs pending work with settle, runUntilIdle or processEvents where the
 * form reacts later. It then reads back stored keys, the model's refresh count and widget state.
 * HookSectionTest covers the permission-hook section against a real settings file in the temporary
 * home.
 */
#include "Platform/Text.h"
#include "Settings/SettingsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace ulmar;
using namespace ulmar::test;
using B = RevurBlock;
using S = SettingsForm::Section;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct SettingsViewTest : SettingsFixture {
    void SetUp() override { makeSettings(); }

    // Walks all twelve sections in a fixed order and keeps those the form has and shows; callers
    // compare whole vectors, so the order matters.
    std::vector<S> visibleSections(const RevurSettingsView& form) {
        std::vector<S> shown;
        for (S section : {S::blocks, S::quota, S::calendar, S::system, S::shortcuts, S::shelf,
                          S::hook, S::opening, S::look, S::companion, S::phone, S::app})
            if (form.section(section) && !form.section(section)->isHidden())
                shown.push_back(section);
        return shown;
    }

    // Whenever stringArray yields nothing, the result is an empty list, so a missing key and an
    // emptied list compare alike.
    std::vector<std::string> storedList(const char* key) {
        return RevurSettings::stringArray(standard, key).value_or(std::vector<std::string>{});
    }

    // setCurrentIndex does not emit QComboBox::activated, which Qt sends only for user choices, so
    // the helper emits it to run the form's handler; a failed ASSERT returns only from this
    // helper.
    static void choose(QComboBox* box, const QString& title) {
        int index = box->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

} // namespace

TEST_F(SettingsViewTest, SectionsComeAndGoWithTheirBlocksAtOnce) {
    setBlocks({});
    auto form = this->form();
    // With no blocks chosen, these six sections still show, in visibleSections' order.
    const std::vector<S> always{S::blocks, S::opening, S::look, S::companion, S::phone, S::app};
    EXPECT_EQ(visibleSections(*form), always);

    // One click updates the settings object, the stored list and the section's visibility at once,
    // and asks the model to refresh.
    toggle(*form, "block.calendar")->click();
    EXPECT_EQ(settings->blocks(), std::set<B>{B::calendar});
    EXPECT_EQ(storedList("blocks"), std::vector<std::string>{"calendar"});
    EXPECT_FALSE(form->section(S::calendar)->isHidden());
    EXPECT_GE(model.refreshes, 1);

    toggle(*form, "block.calendar")->click();
    EXPECT_TRUE(settings->blocks().empty());
    EXPECT_TRUE(form->section(S::calendar)->isHidden());

    // A change made elsewhere shows once it is made.
    setBlocks({B::sessions, B::shelf});
    // The sessions block brings in the hook section; shelf brings in its own.
    EXPECT_FALSE(form->section(S::hook)->isHidden());
    EXPECT_FALSE(form->section(S::shelf)->isHidden());
    EXPECT_TRUE(toggle(*form, "block.sessions")->isChecked());

    // Off and on again leaves one entry.
    toggle(*form, "block.shelf")->click();
    toggle(*form, "block.shelf")->click();
    // Turning shelf back on does not duplicate it: the list stays sessions, then shelf.
    EXPECT_EQ(storedList("blocks"), (std::vector<std::string>{"sessions", "shelf"}));

    // With true as its second argument, the form shows all twelve sections.
    auto all = this->form({}, true);
    EXPECT_EQ(visibleSections(*all).size(), 12u);
}

TEST_F(SettingsViewTest, CalendarAccessIsAskedOnlyWhileUndecided) {
    setBlocks({});
    // With access undecided, turning the block on asks for it, and the list fills only after
    // main-queue work runs with access granted.
    store.access = platform::FakeCalendarStore::Access::unknown;
    // The middle entry, the only one whose last field is true, is expected to be left out, leaving
    // two.
    store.calendars = {{"w", "Work", "Fastmail", platform::CalendarStore::Colour{0, 0, 1}, false},
                       {"b", "Birthdays", "", std::nullopt, true},
                       {"h", "Home", "", std::nullopt, false}};
    auto form = this->form();
    toggle(*form, "block.calendar")->click();
    EXPECT_TRUE(form->calendars().empty()); // the answer is still out
    store.access = platform::FakeCalendarStore::Access::granted;
    int before = model.refreshes;
    main.runUntilIdle();
    ASSERT_EQ(form->calendars().size(), 2u);
    // Sorted by account, then title: a calendar without an account first.
    EXPECT_EQ(form->calendars()[0].title, "Home");
    EXPECT_EQ(form->calendars()[1].title, "Work");
    // Loading the granted list also asks the model to refresh.
    EXPECT_GT(model.refreshes, before);
    auto rows = form->findChildren<QCheckBox*>("calendar");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->isChecked());

    // Decided earlier: the list fills at once, nothing is asked.
    auto again = this->form();
    toggle(*again, "block.calendar")->click(); // off
    toggle(*again, "block.calendar")->click(); // on
    EXPECT_EQ(again->calendars().size(), 2u);
    // Access is already granted, so nothing is queued on the main queue.
    EXPECT_EQ(main.pending(), 0u);

    // Refused: an empty list and the access line with its button.
    store.access = platform::FakeCalendarStore::Access::refused;
    // Both the store and the model report refusal; loadLists then leaves the list empty and shows
    // the access row.
    model.state.calendarAccess = RevurCalendar::Access::refused;
    auto refused = this->form();
    refused->loadLists();
    EXPECT_TRUE(refused->calendars().empty());
    auto* open = refused->findChild<QPushButton*>("privacySettings");
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->parentWidget()->isHidden());
    // Once the accounts settings entry is installed, the button launches it once through the
    // workspace.
    workspace.installed[RevurCalendar::accountsSettingsID] = "/usr/share/applications/goa.desktop";
    open->click();
    ASSERT_EQ(workspace.launched.size(), 1u);
}

TEST_F(SettingsViewTest, HidingACalendarStoresItAndReadsTheAgendaAgain) {
    setBlocks({B::calendar});
    // The second calendar's title and account hold markup and an ampersand, which must show as
    // plain text.
    store.calendars = {{"a", "Alpha", "Work", std::nullopt, false},
                       {"b", "<b>Team & Co</b>", "<i>Work</i>", std::nullopt, false}};
    auto form = this->form();
    form->loadLists();
    // Reading leaves a kept answer, so readAt is no longer distantPast; hiding a calendar must
    // drop that answer.
    calendar.read({}, Date::now()); // a kept answer
    ASSERT_NE(calendar.readAt(), Date::distantPast());
    auto rows = form->findChildren<QCheckBox*>("calendar");
    ASSERT_EQ(rows.size(), 2);
    // An account in markup sorts first; outside names stay plain text, with no mnemonic.
    EXPECT_EQ(rows[0]->property("calendarID").toString(), "b");
    // After the swap, rows[1] is calendar "b".
    std::swap(rows[0], rows[1]);
    // In button text a single & marks a mnemonic, so a doubled one shows a literal ampersand.
    EXPECT_EQ(rows[1]->text(), "<b>Team && Co</b>");
    auto labels = rows[1]->parentWidget()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);

    int before = model.refreshes;
    rows[1]->click();
    // Unchecking stores the id in calendarExcluded, resets readAt to distantPast so the agenda is
    // read again, and refreshes exactly once.
    EXPECT_EQ(storedList("calendarExcluded"), std::vector<std::string>{"b"});
    EXPECT_EQ(calendar.readAt(), Date::distantPast());
    EXPECT_EQ(model.refreshes, before + 1);
    rows[1]->click();
    EXPECT_TRUE(storedList("calendarExcluded").empty());
}

TEST_F(SettingsViewTest, LeadAndAllDayReadTheAgendaAgainWhoeverChangesThem) {
    setBlocks({B::calendar});
    auto form = this->form();
    auto* lead = form->findChild<QComboBox*>("calendarLead");
    ASSERT_NE(lead, nullptr);
    // The lead picker starts at ten minutes; choosing five stores the integer 5 and refreshes
    // once.
    EXPECT_EQ(lead->currentText(), "10 мин");
    int before = model.refreshes;
    choose(lead, "5 мин");
    EXPECT_EQ(standard.integer("calendarLead"), 5);
    EXPECT_EQ(model.refreshes, before + 1);

    // A change made in code, not through the form, also refreshes and updates the checkbox once
    // queued events run.
    settings->setCalendarAllDay(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.refreshes, before + 2);
    EXPECT_FALSE(toggle(*form, "calendarAllDay")->isChecked());

    // A stored value the picker does not offer stays and matches no entry.
    settings->setCalendarLead(7);
    settings->setLowPercent(33);
    QCoreApplication::processEvents();
    EXPECT_EQ(lead->currentIndex(), -1);
    // The quota picker treats an unoffered 33 the same way.
    EXPECT_EQ(form->findChild<QComboBox*>("quotaLow")->currentIndex(), -1);
    EXPECT_EQ(standard.integer("calendarLead"), 7);
}

TEST_F(SettingsViewTest, TheCalendarFolderAndAddressesMakeTheStoreAgain) {
    setBlocks({B::calendar});
    auto form = this->form();
    form->loadLists();
    // store.made counts how often the calendar store has been built.
    int made = store.made;
    auto* folder = form->findChild<QLineEdit*>("calendarFolder");
    // A leading ~ expands against HOME, here temp/home, giving temp/home/calendars.
    folder->setText("~/calendars");
    emit folder->editingFinished();
    EXPECT_EQ(standard.text("calendarFolder"), (temp / "home/calendars").string());
    EXPECT_GT(store.made, made); // made again with the new folder

    // A relative folder is refused: both the stored value and the field return to the previous
    // folder.
    folder->setText("relative/folder");
    emit folder->editingFinished();
    EXPECT_EQ(standard.text("calendarFolder"), (temp / "home/calendars").string());
    EXPECT_EQ(folder->text().toStdString(), (temp / "home/calendars").string());

    auto* addresses = form->findChild<QLineEdit*>("calendarAddresses");
    // Semicolon-separated addresses are stored as a list and shown again joined by a comma and a
    // space.
    addresses->setText("ana@example.com; bo@example.org");
    emit addresses->editingFinished();
    EXPECT_EQ(storedList("calendarAddresses"),
              (std::vector<std::string>{"ana@example.com", "bo@example.org"}));
    EXPECT_EQ(addresses->text(), "ana@example.com, bo@example.org");

    // Clearing the field removes the key instead of storing an empty string.
    folder->clear();
    emit folder->editingFinished();
    EXPECT_EQ(standard.object("calendarFolder"), std::nullopt);
}

TEST_F(SettingsViewTest, QuotaSystemShelfOpeningAndLookStoreEachControl) {
    setBlocks({B::quota, B::system, B::shelf});
    auto form = this->form();
    // All three providers start checked; unchecking each empties both the provider set and the
    // stored list.
    for (const char* id : {"claude", "codex", "agy"}) {
        auto* provider = toggle(*form, QStringLiteral("provider.") + id);
        ASSERT_TRUE(provider->isChecked()) << id;
        provider->click();
    }
    EXPECT_TRUE(settings->providers().empty());
    EXPECT_TRUE(storedList("quotaProviders").empty());
    toggle(*form, "provider.codex")->click();
    EXPECT_EQ(storedList("quotaProviders"), std::vector<std::string>{"codex"});
    choose(form->findChild<QComboBox*>("quotaLow"), "30%");
    EXPECT_EQ(standard.integer("quotaLow"), 30);

    struct Flag {
        const char* name;
        bool initially;
    };
    // Each checkbox is named after its settings key; one click must store the opposite of its
    // initial state.
    for (const Flag& flag :
         {Flag{"sysCaps", true}, Flag{"sysCapture", true}, Flag{"sysSound", false},
          Flag{"sysLayout", false}, Flag{"sysPlayer", false}, Flag{"shelfScreenshots", false},
          Flag{"openOnHover", true}, Flag{"swipe", true}, Flag{"animate", true}}) {
        auto* box = toggle(*form, flag.name);
        ASSERT_NE(box, nullptr) << flag.name;
        EXPECT_EQ(box->isChecked(), flag.initially) << flag.name;
        box->click();
        EXPECT_EQ(standard.boolean(flag.name), !flag.initially) << flag.name;
    }

    auto* hotkey = form->findChild<QComboBox*>("hotkey");
    EXPECT_EQ(hotkey->currentText(), "⌃⌥ N");
    // Picker titles map to stored identifiers: this entry to cmdOptN, the last to none.
    choose(hotkey, "⌥⌘ N");
    EXPECT_EQ(standard.text("hotkey"), "cmdOptN");
    choose(hotkey, "Нет");
    EXPECT_EQ(standard.text("hotkey"), "none");

    auto* accent = form->findChild<QComboBox*>("accent");
    // The accent picker offers five entries and stores the chosen one under its identifier, here
    // blue.
    EXPECT_EQ(accent->count(), 5);
    EXPECT_EQ(accent->currentText(), "Янтарный");
    choose(accent, "Голубой");
    EXPECT_EQ(standard.text("accent"), "blue");
}

TEST_F(SettingsViewTest, TheKeyWarningFollowsTheTakenFlag) {
    auto form = this->form();
    auto* warning = form->findChild<SymbolLine*>("hotkeyTaken");
    EXPECT_TRUE(warning->isHidden());
    // The warning follows the flag only after queued events run, and shows in orange while the
    // keys are taken.
    settings->setHotkeyTaken(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->text(), "Эти клавиши заняла другая программа: выберите другие.");
    EXPECT_EQ(warning->tint(), SettingsForm::Tint::orange);
    settings->setHotkeyTaken(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(warning->isHidden());

    // Under Wayland the form says where the key cannot reach.
    EXPECT_EQ(form->findChild<QLabel*>("waylandNote"), nullptr);
    auto wayland = services();
    wayland.wayland = true;
    // The Wayland note is decided when a form is built, so a new form gets the flag through its
    // services.
    RevurSettingsView onWayland(wayland, {}, false);
    EXPECT_NE(onWayland.findChild<QLabel*>("waylandNote"), nullptr);
}

TEST_F(SettingsViewTest, TheDisplayPickerNeedsTwoDisplays) {
    // With one display there is nothing to pick, and no picker is made.
    auto single = this->form({{"17", "Built-in"}});
    EXPECT_EQ(single->findChild<QComboBox*>("display"), nullptr);

    // The stored id matches no offered display: the picker selects nothing but keeps the stored id
    // until a choice is made.
    settings->setDisplay("999"); // a display that is gone
    auto form = this->form({{"17", "Built-in"}, {"0", "DELL U2720Q"}});
    auto* display = form->findChild<QComboBox*>("display");
    ASSERT_NE(display, nullptr);
    QStringList titles;
    for (int i = 0; i < display->count(); ++i)
        titles << display->itemText(i);
    // The automatic entry comes first, then the displays in the order given.
    EXPECT_EQ(titles, (QStringList{"Автоматически", "Built-in", "DELL U2720Q"}));
    EXPECT_EQ(display->currentIndex(), -1);
    EXPECT_EQ(standard.text("display"), "999");
    choose(display, "DELL U2720Q");
    EXPECT_EQ(standard.text("display"), "0");
    choose(display, "Автоматически");
    EXPECT_EQ(standard.text("display"), "auto");
}

TEST_F(SettingsViewTest, ShortcutsAreListedOffTheMainThreadAndStopAtSix) {
    setBlocks({B::shortcuts});
    // "Gone" is chosen but not offered by the tool, which lists seven names.
    settings->setShortcuts({"Gone"});
    shortcutList = {"A", "B", "C", "D", "E", "F", "G"};
    auto form = this->form();
    // loadLists only starts the listing: the count stays 0 and the empty text shows until settle
    // runs the queued work.
    form->loadLists();
    auto* empty = form->findChild<QLabel*>("noShortcuts");
    EXPECT_FALSE(empty->isHidden()); // nothing listed yet
    EXPECT_EQ(shortcutListings, 0);
    settle();
    EXPECT_EQ(shortcutListings, 1);
    EXPECT_TRUE(empty->isHidden());
    auto rows = [&] {
        std::vector<QCheckBox*> found;
        for (auto* box : form->findChildren<QCheckBox*>())
            if (box->property("shortcutName").isValid()) found.push_back(box);
        return found;
    };
    // Seven listed names plus the chosen but unlisted "Gone", which comes last and checked.
    ASSERT_EQ(rows().size(), 8u);
    EXPECT_EQ(rows().back()->text(), "Gone");
    EXPECT_TRUE(rows().back()->isChecked());

    // Clicks append in click order after "Gone", making six chosen.
    for (int i : {2, 0, 1, 3, 4}) // C, A, B, D, E
        rows()[static_cast<std::size_t>(i)]->click();
    EXPECT_EQ(storedList("shortcuts"), (std::vector<std::string>{"Gone", "C", "A", "B", "D", "E"}));
    // With six chosen, unchosen rows are disabled, while chosen ones stay enabled so they can be
    // unchecked.
    EXPECT_FALSE(rows()[5]->isEnabled()); // F: six are chosen
    EXPECT_TRUE(rows()[0]->isEnabled());
    // Unchecking an unlisted name removes its row, leaving seven rows and five chosen.
    rows().back()->click(); // "Gone" off: it leaves the list, F can be chosen again
    EXPECT_EQ(rows().size(), 7u);
    EXPECT_TRUE(rows()[5]->isEnabled());
    EXPECT_EQ(storedList("shortcuts"), (std::vector<std::string>{"C", "A", "B", "D", "E"}));

    // An answer that arrives after the form is gone is dropped.
    form->loadShortcutNames();
    background.runUntilIdle();
    form.reset();
    main.runUntilIdle();

    // The tool lists nothing and nothing is chosen: only the empty text.
    settings->setShortcuts({});
    shortcutList.clear();
    auto bare = this->form();
    bare->loadLists();
    settle();
    EXPECT_FALSE(bare->findChild<QLabel*>("noShortcuts")->isHidden());
    int boxes = 0;
    for (auto* box : bare->findChildren<QCheckBox*>())
        if (box->property("shortcutName").isValid()) ++boxes;
    // No name rows remain when the tool lists nothing and nothing is chosen.
    EXPECT_EQ(boxes, 0);
}

TEST_F(SettingsViewTest, SwitchingShortcutsOnListsThem) {
    setBlocks({});
    shortcutList = {"Deploy & Test"};
    auto form = this->form();
    // Turning the block on starts a listing by itself, and settle delivers it.
    toggle(*form, "block.shortcuts")->click();
    settle();
    ASSERT_EQ(form->shortcutNames(), shortcutList);
    bool found = false;
    for (auto* box : form->findChildren<QCheckBox*>())
        if (box->property("shortcutName") == "Deploy & Test") {
            found = true;
            // The ampersand is doubled in the checkbox text, as for calendars.
            EXPECT_EQ(box->text(), "Deploy && Test");
        }
    EXPECT_TRUE(found);
}

TEST_F(SettingsViewTest, CompanionWarningsAndStatusFollowTheModel) {
    auto form = this->form();
    // Collects the text of each visible per-block warning line, keyed by the block's enum text;
    // every block is expected to have such a line.
    auto warnings = [&] {
        std::map<std::string, std::string> shown;
        for (B block : RevurBlocks::allCases) {
            auto id = enumText(block);
            auto* line = form->findChild<SymbolLine*>(
                QStringLiteral("warning.") +
                QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
            if (!line->isHidden()) shown[std::string(enumText(block))] = line->text().toStdString();
        }
        return shown;
    };
    const std::string missing = "Нужен Ulmar Vesko: без него этот блок пуст.";
    const std::string old = "Установленная Ulmar Vesko этого ещё не умеет: блок пуст.";
    // Without the companion app, five blocks warn that it is needed.
    EXPECT_EQ(warnings(), (std::map<std::string, std::string>{{"queue", missing},
                                                              {"mac", missing},
                                                              {"network", missing},
                                                              {"scripts", missing},
                                                              {"macs", missing}}));
    auto* status = form->findChild<SymbolLine*>("companionStatus");
    auto* download = form->findChild<QLabel*>("companionDownload");
    auto* notYet = form->findChild<QLabel*>("companionNotYet");

    EXPECT_FALSE(download->isHidden());
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(download->text().contains("Скачать на updates.example.com"));
    // Following the link opens the download page through the workspace.
    emit download->linkActivated("page");
    EXPECT_EQ(workspace.opened,
              std::vector<std::string>{"https://updates.example.com/apps/brenn/"});

    // An installed version that does not yet talk shows its version and leaves two blocks warned
    // as unsupported.
    model.state.veskoInstalled = true;
    model.state.veskoVersion = "2.1";
    form->refresh();
    EXPECT_TRUE(download->isHidden());
    EXPECT_FALSE(status->isHidden());
    // The version sits between Unicode first-strong-isolate and pop-directional-isolate marks, so
    // its direction is kept apart from the text around it.
    EXPECT_EQ(status->text(), "установлен, версия \u20682.1\u2069");
    EXPECT_FALSE(notYet->isHidden());
    EXPECT_EQ(warnings(), (std::map<std::string, std::string>{{"scripts", old}, {"macs", old}}));

    // Once the companion talks, the status drops the version, turns green, and every warning goes.
    model.state.veskoTalks = true;
    form->refresh();
    EXPECT_EQ(status->text(), "установлен");
    EXPECT_EQ(status->tint(), SettingsForm::Tint::green);
    EXPECT_TRUE(notYet->isHidden());
    EXPECT_TRUE(warnings().empty());
}

// The permission hook, through the form and the real settings file.
struct HookSectionTest : SettingsViewTest {
    // This member hides the fixture's form() helper, so open() calls it as
    // SettingsFixture::form().
    std::unique_ptr<RevurSettingsView> form;
    QPushButton* button = nullptr;
    SymbolLine* state = nullptr;
    SymbolLine* failure = nullptr;

    // Turns on the sessions block so the hook section exists, then finds its controls by object
    // name; calling it again replaces the form.
    void open() {
        setBlocks({B::sessions});
        form = SettingsFixture::form();
        form->loadLists();
        button = form->findChild<QPushButton*>("hookButton");
        state = form->findChild<SymbolLine*>("hookState");
        failure = form->findChild<SymbolLine*>("hookFailure");
    }
    fs::path file() const { return model.hookSettings; }
    Json read() const { return Json::parse(readText(file())); }
    std::string ourCommand() const {
        // Matches what the form writes: the shell-quoted program path followed by the flag.
        return text::shellQuoted(model.executable) + " --permission-hook";
    }
};

TEST_F(HookSectionTest, AFreshInstallConnectsAndDisconnects) {
    open();
    // Opening the section reads the hook settings once.
    EXPECT_EQ(model.hookReads, 1);
    EXPECT_EQ(state->text(), "Не подключено");
    EXPECT_EQ(button->text(), "Подключить");
    EXPECT_TRUE(failure->isHidden());

    button->click();
    ASSERT_TRUE(fs::exists(file()));
    Json written = read();
    // Connecting writes one PermissionRequest entry whose first hook runs our command.
    const auto& hooks = written["hooks"]["PermissionRequest"];
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0]["hooks"][0]["command"], ourCommand());
    EXPECT_EQ(state->text(), "Подключено");
    EXPECT_EQ(state->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(button->text(), "Отключить");
    EXPECT_TRUE(failure->isHidden());

    button->click();
    // When only our entry was there, disconnecting removes the whole hooks key.
    EXPECT_FALSE(read().contains("hooks"));
    EXPECT_EQ(state->text(), "Не подключено");
}

TEST_F(HookSectionTest, ASettingsFileThatIsNotJsonIsLeftAsItWas) {
    // The line comment makes the file invalid JSON.
    const std::string bytes = "{ \"model\": \"opus\", // a comment\n";
    temp.write("home/.claude/settings.json", bytes);
    open();
    button->click();
    EXPECT_EQ(readText(file()), bytes);
    // Nothing is written, so no backup is made.
    EXPECT_FALSE(fs::exists(PermissionHook::backupURL(file())));
    EXPECT_FALSE(failure->isHidden());
    EXPECT_EQ(failure->text(),
              "Файл настроек Claude Code не читается как JSON: он оставлен как был.");
    EXPECT_EQ(state->text(), "Не подключено");
    EXPECT_TRUE(form->hookFailed());

    // A later success clears the line.
    temp.write("home/.claude/settings.json", "{}");
    button->click();
    EXPECT_TRUE(failure->isHidden());
    EXPECT_EQ(state->text(), "Подключено");
}

TEST_F(HookSectionTest, AnotherCopysEntryIsTakenOverAndOtherHooksStay) {
    // One entry runs another copy from a different quoted path; the other, matched to Bash, runs
    // an unrelated command.
    Json settingsFile = {
        {"hooks",
         {{"PermissionRequest",
           Json::array({{{"hooks", Json::array({{{"type", "command"},
                                                 {"command", "'/opt/Old Kovel/ulmar-kovel' "
                                                             "--permission-hook"}}})}},
                        {{"matcher", "Bash"},
                         {"hooks", Json::array({{{"type", "command"},
                                                 {"command", "/usr/bin/audit"}}})}}})}}}};
    temp.write("home/.claude/settings.json", settingsFile.dump());
    open();
    // The other copy is recognised by its flag and reported in orange, with an offer to connect
    // again.
    EXPECT_EQ(state->text(), "Подключена другая копия Ulmar Kovel");
    EXPECT_EQ(state->tint(), SettingsForm::Tint::orange);
    EXPECT_EQ(button->text(), "Подключить заново");

    button->click();
    EXPECT_EQ(state->text(), "Подключено");
    auto entries = read()["hooks"]["PermissionRequest"];
    // Connecting drops the other copy's entry, keeps the unrelated entry first and appends ours,
    // after backing up the old file.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["hooks"][0]["command"], "/usr/bin/audit");
    EXPECT_EQ(entries[1]["hooks"][0]["command"], ourCommand());
    EXPECT_TRUE(fs::exists(PermissionHook::backupURL(file())));

    button->click(); // disconnect: only our kind goes
    entries = read()["hooks"]["PermissionRequest"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["hooks"][0]["command"], "/usr/bin/audit");
}

TEST_F(HookSectionTest, ALinkedSettingsFileStaysALink) {
    // The settings file is a symbolic link into another folder; writing must go through it and
    // keep both the link and the target's other keys.
    auto target = temp.write("dotfiles/claude.json", "{\"theme\":\"dark\"}");
    fs::create_directories(file().parent_path());
    fs::create_symlink(target, file());
    open();
    button->click();
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), target);
    Json written = Json::parse(readText(target));
    EXPECT_EQ(written["theme"], "dark");
    EXPECT_EQ(written["hooks"]["PermissionRequest"][0]["hooks"][0]["command"], ourCommand());
    EXPECT_EQ(state->text(), "Подключено");
}

TEST_F(HookSectionTest, OnlyAnAbsoluteProgramPathIsWritten) {
    // A relative name, no path and an empty path must all be refused.
    for (std::optional<std::string> path :
         {std::optional<std::string>("ulmar-kovel"), std::optional<std::string>(),
          std::optional<std::string>("")}) {
        // Sets the fixture's program path before each new form is opened.
        executable = path;
        open();
        button->click();
        // Refusal writes no file and shows the failure line.
        EXPECT_FALSE(fs::exists(file())) << path.value_or("(none)");
        EXPECT_FALSE(failure->isHidden());
        EXPECT_EQ(state->text(), "Не подключено");
    }
}
