#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace cindervale
{

// Where the import sheet puts the archives it hands to the receiver: the data root's "imports"
// folder, one new subfolder per staged copy, the copy under the archive's own name. A copy never
// replaces another, so an import that is reading an earlier copy of the same name keeps its file.
namespace ArchiveStaging
{

std::string importsFolder(const std::string &dataRoot);

// Called with (bytes copied, bytes in all) now and then; returning false stops the copy.
using Progress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Copies the archive into a new subfolder of the imports folder and returns the copy's path. A
// file that already lies inside the imports folder is used where it is. A copy that fails or is
// stopped leaves nothing behind. Throws ReceiverError with a readable message.
std::string stage(const std::string &source, const std::string &importsFolder,
                  const Progress &progress = {});

// Removes a staged copy and its subfolder when they are still there; only a file in a subfolder
// of the imports folder is touched. Never throws.
void removeStaged(const std::string &path, const std::string &importsFolder);

} // namespace ArchiveStaging

// Stages one archive on a worker thread and reports on the GUI thread. Destroying the stager
// while it copies stops the copy and removes what was copied; a copy that was complete by then
// is removed too (nobody will inspect it).
class ArchiveStager : public QObject
{
    Q_OBJECT

public:
    ArchiveStager(std::string source, std::string importsFolder, QObject *parent = nullptr);
    ~ArchiveStager() override;

    void start();
    double fraction() const { return m_fraction; }

Q_SIGNALS:
    void progress(double fraction);
    void staged(const QString &path);
    void failed(const QString &message);

private:
    struct Shared;
    std::string m_source;
    std::string m_folder;
    std::shared_ptr<Shared> m_shared;
    double m_fraction = 0;
    bool m_delivered = false;
};

} // namespace cindervale
