#pragma once

#include <QWidget>
#include <cstdint>
#include <map>
#include <string>

namespace cindervale
{

// The record types of one sync session as chips with counts, at most two rows, ending with a link
// to the full list that shows only when some chips do not fit.
class SessionItems : public QWidget
{
    Q_OBJECT

public:
    SessionItems(const std::map<std::string, std::int64_t> &types, QWidget *parent = nullptr);

Q_SIGNALS:
    void more();
};

} // namespace cindervale
