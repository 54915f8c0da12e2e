#pragma once

#include <QWidget>
#include <cstddef>
#include <functional>

class QLabel;
class QPushButton;

namespace ulmar {

/// The settings form's phone row: the phone app's title, one line on the state of the link and
/// the button that opens the phone sheet.
class RevurPhoneRow final : public QWidget {
    Q_OBJECT
public:
    /// What the row shows of the phone link.
    struct State {
        bool on = false;
        bool yielding = false; ///< the companion speaks for this Mac
        std::size_t devices = 0;
    };

    /// `read` gives the link's state when the row draws; `configure` opens the sheet; without
    /// it the button is disabled.
    RevurPhoneRow(std::function<State()> read, std::function<void()> configure,
                  QWidget* parent = nullptr);

    static QString statusText(const State& state);
    void refresh();

    QLabel* status;
    QPushButton* configureButton;

private:
    std::function<State()> read_;
    std::function<void()> configure_;
};

} // namespace ulmar
