#pragma once

#include "Screenshot.h"
#include "ViewFixture.h"

#include <ctime>
#include <nlohmann/json.hpp>

// The fixture of the window screenshots: a look in force for the test, a named save and a family.
namespace cindervale::test
{

class Screenshots : public ViewFixture
{
protected:
    void look(const Look &l) { m_look.apply(l); }
    void save(const QImage &image, const QString &name) { saveScreenshot(image, name); }
    ReceiverLink::Status family(AppLanguage language)
    {
        if (language == AppLanguage::zh)
            return membersNamed({{"p_mum", "妈妈"}, {"p_dad", "爸爸"}, {"p_gran", "外婆"}});
        return membersNamed({{"p_mum", "Mum"}, {"p_dad", "Dad"}, {"p_gran", "Granny"}});
    }

    // The "member.trash" reply of one member deleted three days ago.
    static nlohmann::json trashOf(const std::string &id, const std::string &name)
    {
        const double deleted = static_cast<double>(std::time(nullptr)) - 3 * 86400;
        return {{"entries",
                 {{{"trash_id", "t1"},
                   {"id", id},
                   {"name", name},
                   {"deleted_at", deleted},
                   {"purge_at", deleted + 30 * 86400.0},
                   {"records", 1234567},
                   {"bytes", 356000000},
                   {"db_path", "/x"},
                   {"whole_dir", true}}}}};
    }

    LookScope m_look;
};

} // namespace cindervale::test
