#include "widgets/choice_box.h"

#include "component_test_support.h"

#include <QAbstractItemView>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using components_test::LocalizedWindow;

namespace {

// The horizontal middle of the drawn text: the mean column of the dark
// pixels of the box's field, left of the drop-down arrow's end of the box.
double textMiddle(QComboBox* box)
{
    const QImage image = box->grab().toImage();
    const int arrowSpace = 48;
    const bool rtl = box->isRightToLeft();
    const int from = rtl ? arrowSpace : 0;
    const int to = rtl ? image.width() : image.width() - arrowSpace;
    double sum = 0;
    int count = 0;
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = from; x < to; ++x) {
            if (image.pixelColor(x, y).lightness() < 120) {
                sum += x;
                ++count;
            }
        }
    }
    return count == 0 ? -1 : sum / count / image.width();
}

} // namespace

// The chosen text (and the placeholder) stands at the start edge: the left
// in English, the right in Arabic, as the field's label above it does.
TEST(ChoiceBoxTest, TheChosenTextStandsAtTheStartEdgeInBothLanguages)
{
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        LocalizedWindow window(arabic, QSize(480, 200));
        auto* layout = new QVBoxLayout(window.page());
        auto* box = new ChoiceBox(window.page());
        box->addItems({QStringLiteral("This week"), QStringLiteral("This month")});
        auto* empty = new ChoiceBox(window.page());
        empty->setPlaceholderText(QStringLiteral("Choose a type"));
        empty->addItem(QStringLiteral("Dental"));
        empty->setCurrentIndex(-1);
        layout->addWidget(box);
        layout->addWidget(empty);
        window.scope()->show();
        layout->activate();
        ASSERT_GT(box->width(), 300);

        for (QComboBox* b : {static_cast<QComboBox*>(box), static_cast<QComboBox*>(empty)}) {
            const double middle = textMiddle(b);
            ASSERT_GE(middle, 0.0) << "no text drawn";
            if (arabic)
                EXPECT_GT(middle, 0.6);
            else
                EXPECT_LT(middle, 0.4);
        }
    }
}

// A short list opens whole: its last item is not cut by the list's frame.
TEST(ChoiceBoxTest, AShortListOpensWithEveryItemInView)
{
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        LocalizedWindow window(arabic, QSize(480, 300));
        auto* layout = new QVBoxLayout(window.page());
        auto* box = new ChoiceBox(window.page());
        box->addItems({QStringLiteral("Today"), QStringLiteral("This week"), QStringLiteral("This month"),
                       QStringLiteral("All dates")});
        layout->addWidget(box);
        layout->addStretch(1);
        window.scope()->show();
        layout->activate();
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(olvex_test::processEventsUntil([&] { return list->isVisible(); }));
        for (int row = 0; row < box->count(); ++row) {
            const QRect item = list->visualRect(list->model()->index(row, 0));
            EXPECT_GE(item.top(), 0) << "item " << row << " is cut";
            EXPECT_LE(item.bottom(), list->viewport()->rect().bottom()) << "item " << row << " is cut";
        }
        box->hidePopup();
    }
}
