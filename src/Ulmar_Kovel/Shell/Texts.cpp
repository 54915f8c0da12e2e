/*
 * Gives the interface's fixed Russian texts in Hebrew when that language is chosen and falls back
 * to the Russian key otherwise. A process-wide atomic holds the language, and shown looks each key
 * up in a constant table. The other helpers build on shown, converting to QString or filling
 * "%lld" and "%@" placeholders after the text has been translated.
 */
#include "Ulmar_Kovel/Shell/Texts.h"

#include <atomic>
#include <unordered_map>

namespace ulmar::Texts {

namespace {

// Atomic, so setLanguage on one thread and lookups on another do not race; Russian until set.
std::atomic<AppLanguage> current{AppLanguage::ru};

// Every fixed text of the program's menus and windows, keyed by its Russian form.
const std::unordered_map<std::string_view, std::string_view>& table() {
    // Built once, on first use; keys and values view string literals, which last for the whole
    // run, so the views never dangle.
    static const std::unordered_map<std::string_view, std::string_view> texts{
        // menus
        {"Настройки…", "הגדרות…"},
        {"Выйти из ", "יציאה מ־"},
        {"Правка", "עריכה"},
        {"Отменить", "ביטול פעולה"},
        {"Вырезать", "גזירה"},
        {"Скопировать", "העתקה"},
        {"Вставить", "הדבקה"},
        {"Выбрать всё", "בחירת הכול"},
        {"Окно", "חלון"},
        {"Закрыть окно", "סגירת חלון"},
        // the program's section of the settings
        {"Программа", "התוכנה"},
        {"Версия", "גרסה"},
        {"Подключена к Ulmar Vesko: запускается вместе с ним и открывается из его меню. "
         "Отключить можно там же, в «Дополнениях».",
         "מחוברת ל־Ulmar Vesko: נפתחת יחד איתה ומהתפריט שלה. אפשר לנתק אותה שם, ב«תוספות»."},
        {"Запускать при входе в систему", "הפעלה בכניסה למערכת"},
        {"Значок в строке меню", "סמל בשורת התפריטים"},
        {"Без значка окно открывается повторным запуском программы.",
         "בלי סמל, החלון נפתח בהפעלה חוזרת של התוכנה."},
        {"Проверять обновления раз в день", "בדיקת עדכונים פעם ביום"},
        {"Доступна версия ", "זמינה גרסה "},
        {"Установить и перезапустить", "התקנה והפעלה מחדש"},
        {"Устанавливаю…", "מתקין…"},
        {"Установлена последняя версия", "מותקנת הגרסה האחרונה"},
        {"Проверить обновления", "בדיקת עדכונים"},
        {"Проверяю…", "בודק…"},
        {"Страница программы", "דף התוכנה"},
        // update failures
        {"Не удалось проверить обновления: ", "לא ניתן היה לבדוק עדכונים: "},
        {"Эта копия запущена не из папки «Программы»: обновить можно только установленную.",
         "העותק הזה לא הופעל מתיקיית «יישומים»: אפשר לעדכן רק עותק מותקן."},
        {"Обновление не установлено: ", "העדכון לא הותקן: "},
    };
    return texts;
}

} // namespace

void setLanguage(AppLanguage language) {
    current = language;
}

AppLanguage language() {
    return current;
}

// The match is exact: spaces, ellipses and quotes must agree, as with the trailing space of "Выйти
// из ".
std::optional<std::string_view> hebrew(std::string_view russian) {
    auto found = table().find(russian);
    if (found == table().end()) return std::nullopt;
    return found->second;
}

std::string_view shown(std::string_view russian) {
    // Any language other than Hebrew, and any key missing from the table, shows the key itself.
    if (current == AppLanguage::he)
        if (auto translated = hebrew(russian)) return *translated;
    return russian;
}

QString localized(std::string_view russian) {
    std::string_view text = shown(russian);
    // The size is passed because a string_view need not end in a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

std::string replacing(std::string_view key, std::string_view placeholder, std::string_view value) {
    std::string text(shown(key));
    // Only the first "%@" is filled; a key without one is returned unchanged.
    if (auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), value);
    return text;
}

} // namespace

std::string withNumber(std::string_view russianKey, long long number) {
    return withNumbers(russianKey, {number});
}

std::string withNumbers(std::string_view russianKey, std::initializer_list<long long> numbers) {
    std::string text(shown(russianKey));
    std::size_t from = 0;
    for (long long number : numbers) {
        // Each search starts after the digits just inserted, so they are never searched again;
        // extra numbers are ignored and extra "%lld" stay. For example, "%lld из %lld" with {3,
        // 10} gives "3 из 10".
        auto at = text.find("%lld", from);
        if (at == std::string::npos) break;
        std::string digits = std::to_string(number);
        text.replace(at, 4, digits);
        from = at + digits.size();
    }
    return text;
}

std::string withText(std::string_view russianKey, std::string_view text) {
    return replacing(russianKey, "%@", text);
}

std::string isolated(std::string_view text) {
    return "\u2068" + std::string(text) + "\u2069";
}

} // namespace ulmar::Texts
