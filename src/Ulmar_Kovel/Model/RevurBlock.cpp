/*
 * Answers the settings window's per-block questions from one constant table indexed by the block's
 * enum value, so each accessor is a single lookup. The table must hold one row per case in the
 * enum's declaration order; a reordered or missing row silently gives another block's text and
 * flags.
 */
#include "Ulmar_Kovel/Model/RevurBlock.h"

namespace ulmar::RevurBlocks {

namespace {

// Plain views into string literals, so every string_view handed out stays valid for the life of
// the program.
struct Row {
    std::string_view title;
    std::string_view summary;
    bool needsVesko;
    // In the table this is set only on rows that also set needsVesko, namely the scripts and
    // other-Macs rows.
    bool needsVeskoTalks;
    // Set on four rows: the GitHub, calendar, shortcuts and note blocks.
    bool optIn;
};

// In declaration order of the cases.
constexpr Row rows[] = {
    {"Сессии ИИ", "Какая сессия ждёт вашего ответа, на каком шаге плана главная, что закончено.",
     false, false, false},
    {"Остаток ИИ", "Сколько осталось в подписках: за 5 часов и за неделю, когда сброс.", false,
     false, false},
    {"Очередь задач",
     "Что идёт и что ждёт в очереди Ulmar Vesko; задача молчит, упала или потеряна на другом Mac.",
     true, false, false},
    {"Состояние Mac",
     "Только когда что-то не так: перегрузка, ИИ на паузе, мало места, ИБП от батареи, диск, "
     "перегрев, обновления.",
     true, false, false},
    {"Сеть и доступ",
     "Запасной канал интернета, упавший VPN, кто смотрит экран этого Mac и работает ли удалённый "
     "Claude.",
     true, false, false},
    {"Свои задачи", "Строка вашего скрипта: ulmbrenn revur start «Название», затем update и done.",
     true, true, false},
    {"Разработка",
     "Занятые локальные порты. Вместе с Ulmar Vesko ещё запущенные симуляторы и готова ли "
     "загруженная сборка TestFlight.",
     false, false, false},
    {"Проверки GitHub",
     "Упали или идут проверки ваших открытых pull request. Спрашивается у программы gh, раз в "
     "несколько минут.",
     false, false, true},
    {"Другие Mac",
     "Ваш другой Mac: на связи ли, перегружен ли, сколько там задач ИИ. Один взгляд, когда панель "
     "открыта.",
     true, true, false},
    {"Полка",
     "Перетащите файлы к вырезу или на раскрытую панель и заберите их в другом окне. Файлы "
     "остаются на своих местах.",
     false, false, false},
    {"Календарь",
     "Встреча скоро, с кнопкой «Войти» для Zoom, Meet и Teams, и что осталось на сегодня. Только "
     "чтение: macOS спросит доступ к календарям.",
     false, false, true},
    {"Система",
     "Включён Caps Lock, микрофон или камера заняты. По желанию: выбор звукового устройства, "
     "раскладка, плеер.",
     false, false, false},
    {"Быстрые команды", "До шести ваших быстрых команд из программы «Команды» кнопками в панели.",
     false, false, true},
    {"Заметка", "Одна заметка прямо в панели: простой текст в файле на этом Mac.", false, false,
     true},
};

// Casts the enum to its ordinal to index the table; for example, RevurBlock::queue is case 2 and
// reads the third row. There is no bounds check, so only declared cases may be passed.
const Row& row(RevurBlock block) {
    return rows[static_cast<int>(block)];
}

} // namespace

// Each accessor reads one field of the block's row.
std::string_view title(RevurBlock block) {
    return row(block).title;
}
std::string_view summary(RevurBlock block) {
    return row(block).summary;
}
bool needsVesko(RevurBlock block) {
    return row(block).needsVesko;
}
bool needsVeskoTalks(RevurBlock block) {
    return row(block).needsVeskoTalks;
}
bool optIn(RevurBlock block) {
    return row(block).optIn;
}

} // namespace ulmar::RevurBlocks
