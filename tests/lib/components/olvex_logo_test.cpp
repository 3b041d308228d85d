/*
 * Checks that OlvexLogo's resource image loads, and that a logo takes exactly the width and height
 * it is built with. It also checks that its accessible name follows the language and that its
 * drawn image shows red near the top middle. Each of the three sizes runs in both English and
 * Arabic.
 */
#include "widgets/olvex_logo.h"

#include "component_test_support.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using components_test::LocalizedWindow;

TEST(OlvexLogoTest, DrawsTheAssetAtTheGivenSizeWithATranslatedLabel)
{
    // On failure, the message names the resource path that could not be loaded.
    ASSERT_FALSE(OlvexLogo::image().isNull()) << OlvexLogo::resourcePath().toStdString();
    EXPECT_EQ(OlvexLogo::resourcePath(), QStringLiteral(":/lib/assets/branding/olvex-logo.png"));

    struct Case {
        int width;
        int height;
    };
    for (const bool arabic : {false, true}) {
        for (const Case c : {Case{48, 40}, Case{28, 23}, Case{34, 28}}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (arabic ? " ar" : " en"));
            LocalizedWindow window(arabic);
            auto* logo = new OlvexLogo(c.width, c.height);
            auto* layout = new QVBoxLayout(window.page());
            layout->addWidget(logo);
            window.scope()->show();
            EXPECT_EQ(logo->size(), QSize(c.width, c.height));
            EXPECT_EQ(logo->accessibleName(), arabic ? QStringLiteral("شعار Olvex") : QStringLiteral("Olvex logo"));

            // The brand red fills the middle of the mark's tile edge.
            const QImage shot = logo->grab().toImage();
            // Samples row 1 at half the width, e.g. pixel (24, 1) for the 48x40 logo.
            const QColor edge = shot.pixelColor(c.width / 2, 1);
            EXPECT_GT(edge.red(), 150);
            EXPECT_LT(edge.green(), 60);
        }
    }
}
