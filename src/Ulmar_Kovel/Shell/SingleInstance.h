#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>

class QLocalServer;

namespace ulmar {

/// One running copy of the program per user: the first holds a lock and listens; a later
/// launch tells it that the program was launched again and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* reopenMessage = "reopen\n";

    /// `folder` holds the lock and the socket (`$XDG_RUNTIME_DIR` for the program); socket
    /// paths are short, so the folder's path must be too.
    SingleInstance(std::filesystem::path folder, std::string name);
    ~SingleInstance() override;

    /// `$XDG_RUNTIME_DIR`, else the user's cache folder.
    static std::filesystem::path runtimeFolder();

    /// True when this is the first running copy; it then listens for later launches.
    bool claim();
    /// Tells the running copy that the program was launched again; false when none answered.
    bool handOver(int timeoutMilliseconds = 2000);

signals:
    void reopened();

private:
    std::filesystem::path folder_;
    std::string name_;
    int lock_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace ulmar
