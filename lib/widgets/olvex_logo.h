#pragma once

// The product logo: the image asset "lib/assets/branding/olvex-logo.png" drawn
// at a given size in logical pixels, with the translated accessibility label
// "Olvex logo". Key "olvex-logo".

#include <QImage>
#include <QWidget>

class OlvexLogo : public QWidget {
    Q_OBJECT

public:
    OlvexLogo(int width, int height, QWidget* parent = nullptr);

    // The asset's name and where the module's resources hold it.
    static inline const QString assetName = QStringLiteral("lib/assets/branding/olvex-logo.png");
    [[nodiscard]] static QString resourcePath();
    // The logo image (a null image when the asset is missing).
    [[nodiscard]] static QImage image();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    QSize m_size;
    // The image scaled down once for the current size and pixel ratio.
    QImage m_scaled;
};
