#include "Ulmar_Kovel/Shell/Texts.h"

#include <atomic>
#include <unordered_map>

namespace ulmar::Texts {

namespace {

std::atomic<AppLanguage> current{AppLanguage::ru};

// Every fixed text of the program's menus and windows, keyed by its Russian form.
const std::unordered_map<std::string_view, std::string_view>& table() {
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
        // the settings form
        {"Что показывать", "מה להציג"},
        {"Как открывать", "איך לפתוח"},
        {"Вид", "מראה"},
        {"Что работает без Ulmar Vesko", "מה עובד בלי Ulmar Vesko"},
        {"Запросы разрешений Claude Code", "בקשות הרשאה של Claude Code"},
        {"Сессии ИИ", "סשנים של AI"},
        {"Остаток ИИ", "יתרת AI"},
        {"Очередь задач", "תור משימות"},
        {"Состояние Mac", "מצב ה־Mac"},
        {"Сеть и доступ", "רשת וגישה"},
        {"Свои задачи", "משימות משלך"},
        {"Разработка", "פיתוח"},
        {"Проверки GitHub", "בדיקות GitHub"},
        {"Другие Mac", "מחשבי Mac אחרים"},
        {"Полка", "מדף"},
        {"Календарь", "לוח שנה"},
        {"Система", "מערכת"},
        {"Быстрые команды", "קיצורים"},
        {"Заметка", "פתק"},
        {"Нужен Ulmar Vesko: без него этот блок пуст.", "נדרשת Ulmar Vesko: בלעדיה הבלוק הזה ריק."},
        {"Установленная Ulmar Vesko этого ещё не умеет: блок пуст.",
         "ה־Ulmar Vesko המותקנת עוד לא יודעת את זה: הבלוק ריק."},
        {"Скачать на ", "להורדה ב־"},
        {"установлен", "מותקנת"},
        {"установлен, версия ", "מותקנת, גרסה "},
        {"Работает и без него:", "עובד גם בלעדיה:"},
        {"Только вместе с Ulmar Vesko:", "רק יחד עם Ulmar Vesko:"},
        {"команда claude /usage", "הפקודה claude /usage"},
        {"команда agy /usage", "הפקודה agy /usage"},
        {"записи сессий Codex", "רשומות הסשנים של Codex"},
        {"Предупреждать, когда осталось меньше", "להזהיר כשנשאר פחות מ־"},
        {"Нет доступа к календарям.", "אין גישה ללוחות השנה."},
        {"Системные настройки…", "הגדרות המערכת…"},
        {"Предупреждать о встрече за", "להזהיר לפני פגישה"},
        {"%lld мин", "%lld דק׳"},
        {"Показывать события на весь день", "להציג אירועים של יום שלם"},
        {"Папка календарей iCalendar", "תיקיית לוחות שנה iCalendar"},
        {"Папка календарей", "תיקיית לוחות שנה"},
        {"не выбрана", "לא נבחרה"},
        {"Выбрать…", "בחירה…"},
        {"Ваши адреса в приглашениях", "הכתובות שלך בהזמנות"},
        {"Включён Caps Lock", "Caps Lock פעיל"},
        {"Микрофон или камера заняты", "המיקרופון או המצלמה בשימוש"},
        {"Выбор звукового устройства", "בחירת התקן שמע"},
        {"Раскладка не английская", "פריסת מקלדת לא אנגלית"},
        {"Что играет в «Музыке» и Spotify", "מה מתנגן ב«מוזיקה» וב־Spotify"},
        {"В программе «Команды» пока нет быстрых команд.",
         "באפליקציה «קיצורים» עדיין אין קיצורים."},
        {"Показывать недавние снимки экрана", "להציג צילומי מסך אחרונים"},
        {"Не подключено", "לא מחובר"},
        {"Подключить", "חיבור"},
        {"Подключено", "מחובר"},
        {"Отключить", "ניתוק"},
        {"Подключена другая копия Ulmar Kovel", "מחובר עותק אחר של Ulmar Kovel"},
        {"Подключить заново", "חיבור מחדש"},
        {"Файл настроек Claude Code не читается как JSON: он оставлен как был.",
         "קובץ ההגדרות של Claude Code אינו JSON תקין: הוא נשאר כפי שהיה."},
        {"Раскрывать при наведении", "פתיחה בריחוף"},
        {"Клавиша", "מקש"},
        {"Нет", "ללא"},
        {"⌃⌥ Пробел", "⌃⌥ רווח"},
        {"Эти клавиши заняла другая программа: выберите другие.",
         "תוכנה אחרת תפסה את המקשים האלה: בחרו אחרים."},
        {"В сеансе Wayland клавиша срабатывает, только пока в фокусе окно программы для X11.",
         "בהפעלת Wayland המקש עובד רק כשחלון של תוכנת X11 נמצא במיקוד."},
        {"Дисплей", "צג"},
        {"Автоматически", "אוטומטית"},
        {"Раскрывать смахиванием вниз, закрывать смахиванием вверх",
         "פתיחה בהחלקה למטה, סגירה בהחלקה למעלה"},
        {"Цвет «ждёт вас»", "צבע «מחכה לך»"},
        {"Янтарный", "ענבר"},
        {"Голубой", "תכלת"},
        {"Зелёный", "ירוק"},
        {"Розовый", "ורוד"},
        {"Сиреневый", "לילך"},
        {"Плавное появление панели", "הופעה הדרגתית של הלוח"},
        {"Телефон", "טלפון"},
        {"Ulmar Kovel на iPhone", "Ulmar Kovel ב־iPhone"},
        {"Настроить…", "הגדרה…"},
        {"Связь выключена", "החיבור כבוי"},
        {"Молчит: за этот Mac говорит Ulmar Vesko", "שקט: Ulmar Vesko מדברת בשם ה־Mac הזה"},
        {"Включена, телефонов: %lld", "פעיל, טלפונים: %lld"},
        {"Включена, телефон ещё не связан", "פעיל, עדיין לא קושר טלפון"},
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

std::optional<std::string_view> hebrew(std::string_view russian) {
    auto found = table().find(russian);
    if (found == table().end()) return std::nullopt;
    return found->second;
}

std::string_view shown(std::string_view russian) {
    if (current == AppLanguage::he)
        if (auto translated = hebrew(russian)) return *translated;
    return russian;
}

QString localized(std::string_view russian) {
    std::string_view text = shown(russian);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

std::string replacing(std::string_view key, std::string_view placeholder, std::string_view value) {
    std::string text(shown(key));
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

QString localized(std::string_view russian, long long number) {
    // Written locale-free: the number is the same in every interface language.
    return localized(russian).replace(QStringLiteral("%lld"), QString::number(number));
}

} // namespace ulmar::Texts
