#pragma once

#include "app/core/AppTexts.h"

#include <gtest/gtest.h>

namespace cindervale::test
{

// Fixes the interface language until the end of the scope, then goes back to the user's.
class ForcedLanguage
{
public:
    explicit ForcedLanguage(AppLanguage language = AppLanguage::en)
    {
        AppTexts::forceLanguage(language);
    }
    ~ForcedLanguage() { AppTexts::forceLanguage(std::nullopt); }
    ForcedLanguage(const ForcedLanguage &) = delete;
    ForcedLanguage &operator=(const ForcedLanguage &) = delete;
};

// A fixture whose tests read English texts.
class EnglishTexts : public testing::Test
{
private:
    ForcedLanguage m_english;
};

} // namespace cindervale::test
