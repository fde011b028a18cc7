/*
 * Keeps pictures of log lines across repaints. Picture in the header calls Shown, then Blank and
 * Keep when nothing matches. Each lookup or store stamps the entry with m_repaint. EndRepaint
 * prunes by that stamp and advances it, so it must follow each repaint, or every picture stays
 * counted as shown.
 */
#include "chat/LinePictures.h"

#include <algorithm>
#include <utility>

bool CLinePictures::Key::operator==(const Key &o) const
{
    // The serial first: it alone tells most pictures apart.
    return serial == o.serial && line == o.line && x == o.x && width == o.width && height == o.height &&
           ratio == o.ratio && ink == o.ink && ground == o.ground && font == o.font;
}

const QPixmap *CLinePictures::Shown(const Key &key)
{
    const auto kept = std::find_if(m_pictures.begin(), m_pictures.end(), [&](const Kept &k) { return k.key == key; });
    if (kept == m_pictures.end())
        return nullptr;
    kept->repaint = m_repaint;
    return &kept->pixmap;
}

QPixmap CLinePictures::Blank(const Key &key)
{
    // The size is in device pixels: a 800-pixel window at ratio 1.5 gives 1200, and setting the
    // ratio lets painters keep using window pixels.
    QPixmap pixmap(qRound(key.width * key.ratio), qRound(key.height * key.ratio));
    pixmap.setDevicePixelRatio(key.ratio);
    pixmap.fill(QColor::fromRgba(key.ground));
    return pixmap;
}

const QPixmap &CLinePictures::Keep(const Key &key, QPixmap pixmap)
{
    m_pictures.push_back({key, std::move(pixmap), m_repaint});
    return m_pictures.back().pixmap;
}

void CLinePictures::EndRepaint()
{
    // At or under kKept nothing goes, even pictures not shown for many repaints.
    if (m_pictures.size() > kKept)
        m_pictures.erase(std::remove_if(m_pictures.begin(), m_pictures.end(),
                                        [this](const Kept &k) { return k.repaint != m_repaint; }),
                         m_pictures.end());
    ++m_repaint;
}
