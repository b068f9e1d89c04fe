// Renders the application's SVG icon as square PNG files for the desktop's icon theme, at build time.
// Usage: render_icon <icon.svg> <output folder> <size>...; writes <folder>/<size>x<size>/apps/vantrel.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

// Returns 0 when every size was written, 1 when the SVG cannot be read or a file cannot be
// written, and 2 for wrong arguments. Sizes are handled in turn, so a bad one leaves the files
// before it in place.
int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream errors(stderr);
    // Program name, icon, folder and at least one size make four.
    if (arguments.size() < 4) {
        errors << "usage: render_icon <icon.svg> <output folder> <size>...\n";
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        errors << "not a readable SVG: " << arguments[1] << "\n";
        return 1;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool isNumber = false;
        const int side = arguments[i].toInt(&isNumber);
        if (!isNumber || side <= 0) {
            errors << "not a size: " << arguments[i] << "\n";
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which would show wherever the SVG draws nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting has to finish before the image is saved.
        painter.end();
        // With the folder "out" and a side of 48 this is out/48x48/apps; the side fills both
        // places marked %2.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[2]).arg(side);
        if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/vantrel.png"))) {
            errors << "cannot write " << folder << "/vantrel.png\n";
            return 1;
        }
    }
    return 0;
}
