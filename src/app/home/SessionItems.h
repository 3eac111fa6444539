#pragma once

#include <QWidget>
#include <cstdint>
#include <map>
#include <string>

namespace cindervale
{

class FlowLayout;
class LinkButton;

// The record types of one sync session as chips with counts, at most two rows, ending with a link
// to the full list that shows only when some chips do not fit.
class SessionItems : public QWidget
{
    Q_OBJECT

public:
    SessionItems(const std::map<std::string, std::int64_t> &types, QWidget *parent = nullptr);

    // Another session's types: new chips before the same link.
    void setTypes(const std::map<std::string, std::int64_t> &types);

Q_SIGNALS:
    void more();

private:
    void fill(const std::map<std::string, std::int64_t> &types);

    std::map<std::string, std::int64_t> m_types;
    FlowLayout *m_flow;
    LinkButton *m_link;
};

} // namespace cindervale
