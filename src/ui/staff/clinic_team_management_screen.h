#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace parvelo {

class HomeActionCard;

/// The pages the clinic team hub opens, one per card; each builds a new page that the caller
/// takes. The staff page is always the signed-in owner's, so it takes no business id.
using BusinessPageBuilder = std::function<QWidget *(const QString &businessId)>;

struct ClinicTeamPages
{
    std::function<QWidget *()> staff;
    BusinessPageBuilder medical;
    BusinessPageBuilder testCounter;
    BusinessPageBuilder pathology;
};

/// The owner's hub for everyone who gets access to a clinic: its staff, linked medical stores,
/// the test counter's permissions and linked pathology labs. Holds no state and reads nothing;
/// each card pushes its page on the navigator that holds the hub.
class ClinicTeamManagementScreen final : public QWidget
{
    Q_OBJECT

public:
    ClinicTeamManagementScreen(QString businessId, ClinicTeamPages pages,
                               QWidget *parent = nullptr);

    const QString &businessId() const { return _businessId; }
    /// The four cards in the order shown.
    const std::vector<HomeActionCard *> &cards() const { return _cards; }

private:
    void _open(const std::function<QWidget *()> &build);

    const QString _businessId;
    ClinicTeamPages _pages;
    std::vector<HomeActionCard *> _cards;
};

} // namespace parvelo
