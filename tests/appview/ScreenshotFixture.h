#pragma once

#include "Screenshot.h"
#include "ViewFixture.h"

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

    LookScope m_look;
};

} // namespace cindervale::test
