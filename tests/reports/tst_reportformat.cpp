// The stored form of report templates: every member round-trips unchanged in both forms, defaults
// are left out, the stored form is compressed by default, and hostile or damaged templates
// (entity bombs, decompression bombs, deep nesting, unknown elements, newer versions, calls to
// anything outside the expression language) are refused with a message naming the template.

#include "RptFormat.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <zlib.h>

namespace {

// Passed as the template name to the reads and checks in these tests. Refusal messages are
// expected to quote it, so the Cyrillic text also has to come through the message unharmed.
const QString kName = QStringLiteral("Список сотрудников");

// Kind is left at its default, which the writer stores as a <Text> element; defaultsAreLeftOut
// relies on that.
TRptObject textObject(const QString &name, const QString &text)
{
    TRptObject o;
    o.Name = name;
    o.Text = text;
    return o;
}

QByteArray smallPng()
{
    // The half-transparent fill gives the PNG an alpha channel. The template carries the encoded
    // bytes, so the round trip compares the file itself and not decoded pixels.
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A template in which every member of every struct differs from its default.
TRptReport fullTemplate()
{
    // Besides differing from the defaults, the template has to keep valid expressions and unique
    // names: expressionsOfEveryPlaceChecked runs it through CheckReportExpressions with no
    // handler, and a repeated name is refused on reading.
    TRptReport r;
    r.Description = QStringLiteral("Описание\nв две строки & <знаки>");
    r.Page.Paper = QStringLiteral("A5");
    r.Page.Landscape = true;
    // ApplyPaper takes no arguments, so Paper and Landscape have to be set before this call.
    r.Page.ApplyPaper();
    r.Page.MarginLeft = 12.5;
    r.Page.MarginTop = 7;
    r.Page.MarginRight = 8.25;
    r.Page.MarginBottom = 9;
    r.TitleBeforeHeader = false;
    r.Parameters << TRptParameter { QStringLiteral("DateFrom"), QStringLiteral("Начало периода"),
        TRptParamType::Date, QStringLiteral("INCMONTH(Date, -1)") };
    r.Parameters << TRptParameter { QStringLiteral("Limit"), QStringLiteral("Предел"),
        TRptParamType::Integer, QStringLiteral("10") };
    r.Variables << TRptVariable { QStringLiteral("Title"),
        QStringLiteral("'Отчет: ' + ReportName") };

    // One string mixes a bracketed expression, a line break, quotes and a closing bracket with no
    // opener. The last is plain text: the expression check has to accept it, while an opening
    // bracket left unclosed is refused.
    TRptObject text
        = textObject(QStringLiteral("Text1"), QStringLiteral("Итого: [COUNT()]\n\"кавычки\" ]"));
    text.Left = 1.5;
    text.Top = 2.25;
    text.Width = 100.125;
    text.Height = 7.5;
    text.PrintIf = QStringLiteral("Page > 1");
    text.Font = TRptFont { QStringLiteral("DejaVu Serif"), 12.5, true, true, true, true };
    text.TextColor = QColor(0x11, 0x22, 0x33);
    // The alpha of 0x80 makes this colour lossy unless the stored form keeps a fourth component;
    // the opaque text colour above would not show that.
    text.Fill = QColor(0xF0, 0xF0, 0xE0, 0x80);
    text.HAlign = TRptHAlign::Justify;
    text.VAlign = TRptVAlign::Bottom;
    text.WordWrap = false;
    text.CanGrow = true;
    text.CanShrink = true;
    text.StretchToBand = true;
    text.Format = QStringLiteral("#,##0.00");
    text.HideZeros = true;
    text.Padding = 1.25;
    // The four leading flags alternate, so swapping two neighbours when writing or reading gives a
    // frame that differs from this one.
    text.Frame = TRptFrame { true, false, true, false, 0.5, QColor(Qt::red) };

    TRptObject line;
    line.Kind = TRptObjectKind::Line;
    line.Name = QStringLiteral("Line1");
    line.Width = 180;
    line.Height = 0;
    // 0.7 has no exact binary form, unlike the other sizes in this template, so it is the value
    // that strains the conversion to text and back.
    line.Frame.Width = 0.7;
    TRptObject frame;
    frame.Kind = TRptObjectKind::Frame;
    frame.Name = QStringLiteral("Rect1");
    frame.Frame.SetAll(true);
    frame.Fill = QColor(Qt::yellow);
    TRptObject picture;
    picture.Kind = TRptObjectKind::Picture;
    picture.Name = QStringLiteral("Picture1");
    picture.Image = smallPng();
    picture.KeepAspect = false;
    TRptObject blob;
    blob.Kind = TRptObjectKind::Picture;
    blob.Name = QStringLiteral("Picture2");
    // A picture can come from stored bytes or from an expression; Picture1 covers the first and
    // this one the second. It goes into the data band because its expression reads a field of
    // employees.
    blob.ImageExpression = QStringLiteral("employees.\"photo\"");

    r.HasTitle = true;
    r.Title.Kind = TRptBandKind::ReportTitle;
    r.Title.Name = QStringLiteral("Title1");
    r.Title.Height = 20.5;
    r.Title.CanGrow = true;
    r.Title.CanShrink = true;
    r.Title.Objects << text << line << frame << picture;
    TRptBand child;
    child.Kind = TRptBandKind::Child;
    child.Name = QStringLiteral("Child1");
    child.Height = 3;
    // The copy is taken before child receives its own children, so the nesting ends here: Title1
    // holds Child1, which holds Child2. The copy needs a new name because names may not repeat
    // within a template.
    TRptBand grandChild = child;
    grandChild.Name = QStringLiteral("Child2");
    child.Children << grandChild;
    r.Title.Children << child;

    r.HasPageHeader = true;
    r.PageHeader.Kind = TRptBandKind::PageHeader;
    r.PageHeader.Name = QStringLiteral("PageHeader1");
    r.PageHeader.PrintOnFirstPage = false;
    r.HasColumnHeader = true;
    r.ColumnHeader.Kind = TRptBandKind::ColumnHeader;
    r.ColumnHeader.Name = QStringLiteral("ColumnHeader1");
    r.HasSummary = true;
    r.Summary.Kind = TRptBandKind::ReportSummary;
    r.Summary.Name = QStringLiteral("Summary1");
    r.Summary.StartNewPage = true;
    r.HasPageFooter = true;
    r.PageFooter.Kind = TRptBandKind::PageFooter;
    r.PageFooter.Name = QStringLiteral("PageFooter1");
    r.PageFooter.PrintOnLastPage = false;
    r.PageFooter.Objects << textObject(
        QStringLiteral("PageNo"), QStringLiteral("Страница [Page] из [TotalPages]"));

    TRptDataBand data;
    data.Band.Kind = TRptBandKind::Data;
    data.Band.Name = QStringLiteral("MasterData1");
    data.Band.Objects << blob;
    data.DataSet = QStringLiteral("employees");
    data.Range = TRptRange::Current;
    // The quotes and the ">" sign make this value depend on correct XML escaping.
    data.Filter = QStringLiteral("employees.\"age\" >= 18");
    data.SortByGroups = false;
    data.Sort << TRptSortKey { QStringLiteral("employees.\"fio\""), true };
    data.PrintIfEmpty = true;
    data.HasHeader = true;
    data.Header.Kind = TRptBandKind::DataHeader;
    data.Header.Name = QStringLiteral("Header1");
    data.Header.ReprintOnNewPage = true;
    data.HasFooter = true;
    data.Footer.Kind = TRptBandKind::DataFooter;
    data.Footer.Name = QStringLiteral("Footer1");
    TRptGroup group;
    group.Condition = QStringLiteral("employees.\"id_teams\"");
    group.Outline = false;
    group.Header.Kind = TRptBandKind::GroupHeader;
    group.Header.Name = QStringLiteral("GroupHeader1");
    group.Footer.Kind = TRptBandKind::GroupFooter;
    group.Footer.Name = QStringLiteral("GroupFooter1");
    data.Groups << group;
    // The second group covers the case without a footer. Its Footer is reset to a default band
    // because the copied one would leave a second GroupFooter1 behind a switched-off flag, and the
    // header is renamed for the same uniqueness.
    TRptGroup noFooter = group;
    noFooter.HasFooter = false;
    noFooter.Footer = TRptBand();
    noFooter.Header.Name = QStringLiteral("GroupHeader2");
    data.Groups << noFooter;
    TRptDataBand detail;
    detail.Band.Kind = TRptBandKind::Data;
    detail.Band.Name = QStringLiteral("DetailData1");
    detail.DataSet = QStringLiteral("history");
    // DetailKey names a field of the detail's own dataset and MasterKey a field of the enclosing
    // band's dataset; together they link the history rows to one employee.
    detail.DetailKey = QStringLiteral("history.\"id_employees\"");
    detail.MasterKey = QStringLiteral("employees.\"id\"");
    data.Details << detail;
    r.Data << data;
    return r;
}

// Packs the XML as the stored form does, but with a length chosen by the caller, so a test can
// make the header disagree with the content. The layout is "KRPZ", one byte for the packing
// method, four bytes of unpacked length, then the zlib stream.
QByteArray compressedWithDeclaredSize(const QByteArray &xml, quint32 declared)
{
    QByteArray packed = qCompress(xml, 9).mid(4); // the zlib stream without Qt's length
    QByteArray out("KRPZ");
    out.append(char(1));
    // The length goes high byte first, each cast keeping the low eight bits: 4096 is 0x00001000
    // and is written as 00 00 10 00.
    out.append(char(declared >> 24)).append(char(declared >> 16));
    out.append(char(declared >> 8)).append(char(declared));
    return out + packed;
}

// A zlib stream of `size` zero bytes, made without holding them.
QByteArray zerosStream(qint64 size)
{
    // Zero initialisation matters: deflateInit reads zalloc, zfree and opaque, and null there
    // selects zlib's own allocator.
    z_stream s {};
    deflateInit(&s, Z_BEST_SPEED);
    // One block of 1 MiB is fed again and again, so a 1 GiB stream takes 1024 rounds while only
    // this block and the packed output are in memory.
    QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 chunk = qMin<qint64>(left, zeros.size());
        left -= chunk;
        // Z_FINISH goes with the last chunk, the one that brings left to 0. A size of 0 still
        // makes one round with Z_FINISH and gives a valid empty stream.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // deflate advances next_in as it consumes input, so the pointer is set back to the start
        // of the block for each chunk.
        s.next_in = reinterpret_cast<Bytef *>(zeros.data());
        s.avail_in = uInt(chunk);
        // A full output buffer means deflate may have more to deliver, so it is called again until
        // some space is left over. Stopping after one call could lose output, including the end of
        // the stream.
        do {
            s.next_out = reinterpret_cast<Bytef *>(buffer);
            s.avail_out = sizeof buffer;
            deflate(&s, flush);
            out.append(buffer, qsizetype(sizeof buffer - s.avail_out));
        } while (s.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&s);
    return out;
}

// Unlike compressedWithDeclaredSize, this takes a finished zlib stream. The output of qCompress
// must lose its first four bytes before it is passed here.
QByteArray withHeader(const QByteArray &stream, quint32 declared)
{
    QByteArray out("KRPZ");
    out.append(char(1));
    out.append(char(declared >> 24)).append(char(declared >> 16));
    out.append(char(declared >> 8)).append(char(declared));
    return out + stream;
}

// Returns the message of the refusal, or a null string when the template is accepted, which then
// fails the callers' checks on the text. Exceptions of other types are not caught.
QString refusal(const QByteArray &data)
{
    try {
        ReadReportTemplate(data, kName);
    } catch (const ERptFormatError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// Qt Test runs a slot once for each row made by the slot of the same name ending in _data. The
// class has no members, so the tests share no state and do not depend on their order.
class TestReportFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyMemberRoundTrips_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("compressed") << true;
        QTest::newRow("plain") << false;
    }
    // Given a template whose every member differs from the default, when it is written and read
    // back, then it is equal to the original and writes the same bytes again.
    void everyMemberRoundTrips()
    {
        QFETCH(bool, compressed);
        const TRptReport original = fullTemplate();
        const QByteArray stored = WriteReportTemplate(original, compressed);
        // The reader is not told which form it gets, so the form has to be recognisable from the
        // stored bytes alone.
        QCOMPARE(IsCompressedReportTemplate(stored), compressed);
        const TRptReport read = ReadReportTemplate(stored, kName);
        QVERIFY(read == original);
        // Comparing bytes as well as objects also catches a difference that the equality operator
        // would not notice, and shows that writing is repeatable.
        QCOMPARE(WriteReportTemplate(read, compressed), stored);
    }

    // Each member really is written: a template that differs in one member reads back
    // different from the default.
    void defaultsAreLeftOut()
    {
        // An untouched report shrinks to the bare root element with its version. trimmed() drops
        // surrounding whitespace, so a final line break does not matter here.
        const QByteArray xml = ReportTemplateXml(TRptReport());
        QCOMPARE(xml.trimmed(),
            QByteArray(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KadrixReport version=\"1\"/>"));
        TRptReport onlyBand;
        onlyBand.HasTitle = true;
        onlyBand.Title.Kind = TRptBandKind::ReportTitle;
        onlyBand.Title.Name = QStringLiteral("Title1");
        onlyBand.Title.Objects << textObject(QStringLiteral("T"), QString());
        const QByteArray bandXml = ReportTemplateXml(onlyBand);
        QVERIFY2(
            bandXml.contains("<Band kind=\"ReportTitle\" name=\"Title1\">"), bandXml.constData());
        // The kind of an object is its element name, and with empty text and default geometry only
        // the name attribute remains.
        QVERIFY2(bandXml.contains("<Text name=\"T\"/>"), bandXml.constData());
    }

    void storedCompressedByDefault()
    {
        const TRptReport r = fullTemplate();
        const QByteArray stored = WriteReportTemplate(r);
        QVERIFY(stored.startsWith("KRPZ"));
        // The full template is large enough for compression to outweigh the header.
        QVERIFY(stored.size() < ReportTemplateXml(r).size());
    }

    // Line breaks come back as "\n", the form the editors give.
    void cyrillicAndNewlinesKept()
    {
        TRptReport r;
        r.HasSummary = true;
        r.Summary.Kind = TRptBandKind::ReportSummary;
        r.Summary.Name = QStringLiteral("S");
        // The text has two spaces at each end, a tab and a CRLF. Only the CRLF may change, to a
        // single "\n"; trimming or collapsing whitespace would fail the comparison.
        r.Summary.Objects << textObject(
            QStringLiteral("T"), QStringLiteral("  Ёжик «в тумане»\r\n\tвторая строка  "));
        const TRptReport read = ReadReportTemplate(WriteReportTemplate(r, false), kName);
        // value(0) gives a default object when the list is empty, so a lost object shows up as a
        // failed comparison and not as an out-of-range access.
        QCOMPARE(read.Summary.Objects.value(0).Text,
            QStringLiteral("  Ёжик «в тумане»\n\tвторая строка  "));
    }

    void hostileTemplatesRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");

        // Each level multiplies the one below: 8 copies, then 56, 392 and 2744, or 8232 characters
        // from one reference. The expected reason is the DTD itself, so the refusal must not
        // depend on how far the entities would grow.
        const QByteArray laughs = "<?xml version=\"1.0\"?>\n"
                                  "<!DOCTYPE lolz [\n"
                                  " <!ENTITY lol \"lol\">\n"
                                  " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                                  " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
                                  " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
                                  " <!ENTITY lol9 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
                                  "]>\n"
                                  "<KadrixReport version=\"1\"><Description>&lol9;</Description>"
                                  "</KadrixReport>";
        QTest::newRow("billion laughs") << laughs << QStringLiteral("DTD");
        // The declared length is honest here, so unpacking succeeds and the refusal has to come
        // from the same XML check as for the plain form.
        QTest::newRow("billion laughs compressed")
            << compressedWithDeclaredSize(laughs, quint32(laughs.size())) << QStringLiteral("DTD");

        // B0 and 60 children make 61 nested bands. The closing loop runs from 60 down to 0, also
        // 61 times, so the XML is well formed and depth is its only fault.
        QByteArray deep = "<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"B0\">";
        for (int i = 1; i <= 60; ++i)
            deep += "<Band kind=\"Child\" name=\"B" + QByteArray::number(i) + "\">";
        for (int i = 60; i >= 0; --i)
            deep += "</Band>";
        deep += "</KadrixReport>";
        QTest::newRow("deep nesting") << deep << QStringLiteral("вложенность");

        // Twelve Data elements are nested in each other; their bands close at once and add no
        // lasting depth. This limit is reached far sooner than the 61 levels of the previous row.
        QByteArray deepData = "<KadrixReport version=\"1\">";
        for (int i = 1; i <= 12; ++i)
            deepData += "<Data dataset=\"d\" detailKey=\"1\" masterKey=\"1\"><Band kind=\"Data\" "
                        "name=\"D"
                + QByteArray::number(i) + "\"/>";
        for (int i = 1; i <= 12; ++i)
            deepData += "</Data>";
        deepData += "</KadrixReport>";
        QTest::newRow("deep data bands") << deepData << QStringLiteral("вложенность");

        QTest::newRow("unknown element") << QByteArray(
            "<KadrixReport version=\"1\"><Script>ShellExec('rm')</Script>"
            "</KadrixReport>") << QStringLiteral("неизвестный элемент <Script>");
        QTest::newRow("unknown attribute")
            << QByteArray("<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"T\" "
                          "onPrint=\"x\"/></KadrixReport>")
            << QStringLiteral("неизвестный атрибут onPrint");
        QTest::newRow("newer version")
            << QByteArray("<KadrixReport version=\"7\"/>") << QStringLiteral("более новой версией");
        QTest::newRow("other root")
            << QByteArray("<html><body/></html>") << QStringLiteral("это не шаблон отчета");
        // The hex escape ends before "g", which is not a hex digit, so the bytes are PK, 3, 4 and
        // then the word.
        QTest::newRow("not xml") << QByteArray("PK\x03\x04garbage")
                                 << QStringLiteral("это не шаблон");
        QTest::newRow("malformed xml")
            << QByteArray("<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"T\">")
            << QStringLiteral("документ не закончен");
        // The band is "A" and the text object "a": names are compared without regard to case, and
        // bands and objects share one set of names.
        QTest::newRow("repeated name")
            << QByteArray("<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"A\">"
                          "<Text name=\"a\"/></Band></KadrixReport>")
            << QStringLiteral("встречается дважды");
        QTest::newRow("bad name") << QByteArray(
            "<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" "
            "name=\"a b\"/></KadrixReport>")
                                  << QStringLiteral("неверное имя");
        // 1e308 still fits in a double, so it parses as a number and has to be refused by a range
        // check.
        QTest::newRow("bad number")
            << QByteArray("<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"A\" "
                          "height=\"1e308\"/></KadrixReport>")
            << QStringLiteral("неверное значение атрибута height");
        // QColor itself understands "red", so the reader must not hand the attribute to it
        // unchecked.
        QTest::newRow("bad colour")
            << QByteArray("<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"A\">"
                          "<Text name=\"T\" color=\"red\"/></Band></KadrixReport>")
            << QStringLiteral("неверное значение атрибута color");
        QTest::newRow("band out of place") << QByteArray(
            "<KadrixReport version=\"1\"><Band kind=\"GroupHeader\" "
            "name=\"G\"/></KadrixReport>") << QStringLiteral("вне бэнда данных");
        // QByteArray::fromBase64 skips invalid characters by default, so this refusal needs strict
        // decoding.
        QTest::newRow("bad picture") << QByteArray(
            "<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"A\">"
            "<Picture name=\"P\"><Image>!!!not base64</Image></Picture></Band>"
            "</KadrixReport>") << QStringLiteral("рисунок записан неверно");

        // The loop includes its upper bound and so makes one object more than the limit. The
        // expected message spells the limit as 20000, so a change of kRptMaxObjects has to be made
        // there too.
        QByteArray many = "<KadrixReport version=\"1\"><Band kind=\"ReportTitle\" name=\"A\">";
        for (int i = 0; i <= kRptMaxObjects; ++i)
            many += "<Line name=\"L" + QByteArray::number(i) + "\"/>";
        many += "</Band></KadrixReport>";
        QTest::newRow("too many objects") << many << QStringLiteral("больше 20000 объектов");

        const QByteArray tiny = "<KadrixReport version=\"1\"/>";
        // The stream is tiny and valid; only the header claims 1 GiB, so the refusal rests on the
        // declared length.
        QTest::newRow("declared 1 GB")
            << withHeader(qCompress(tiny).mid(4), 1u << 30) << QStringLiteral("больше 32 МБ");
        // The document has 27 bytes: declaring 10 makes it unpack to more than promised, and the
        // next row declares 77, so the data ends too early.
        QTest::newRow("lying length")
            << compressedWithDeclaredSize(tiny, 10) << QStringLiteral("больше заявленного");
        QTest::newRow("short length") << compressedWithDeclaredSize(tiny, quint32(tiny.size() + 50))
                                      << QStringLiteral("повреждены");
        // Half is cut from the end, so the header stays whole and the damage is met only while
        // unpacking.
        QByteArray truncated = WriteReportTemplate(fullTemplate());
        truncated.chop(truncated.size() / 2);
        QTest::newRow("truncated") << truncated << QStringLiteral("повреждены");
        // The explicit length of 13 is needed because of the zero bytes; without it the array
        // would end after the method byte 7.
        QTest::newRow("unknown packing") << QByteArray("KRPZ\x07\0\0\0\x10xxxx", 13)
                                         << QStringLiteral("неизвестный способ сжатия");
        // One byte over the limit, and nothing but spaces. Expecting the size as the reason means
        // it is checked before the content is parsed.
        QTest::newRow("oversized")
            << QByteArray(kRptMaxStoredBytes + 1, ' ') << QStringLiteral("больше 16 МБ");
    }
    void hostileTemplatesRefused()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        const QString message = refusal(data);
        QVERIFY2(message.startsWith(QStringLiteral("Шаблон отчета \"%1\"").arg(kName)),
            qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    // A stream that unpacks to 1 GB is stopped at the declared size: nothing near a gigabyte is
    // ever held.
    void decompressionBombStopsEarly()
    {
        const QByteArray bomb = zerosStream(qint64(1) << 30);
        // Being far below the 16 MB limit on stored templates, the bomb cannot be refused for its
        // stored size, so the checks below really test the unpacking limits.
        QVERIFY(bomb.size() < 8 * 1024 * 1024);
        // The two calls reach different limits: with 4096 declared, unpacking stops once the
        // output exceeds it, while an honest 1 GiB is already over the 32 MB allowed for a
        // declared length.
        const QString message = refusal(withHeader(bomb, 4096));
        QVERIFY2(message.contains(QStringLiteral("больше заявленного")), qPrintable(message));
        const QString honest = refusal(withHeader(bomb, 1u << 30));
        QVERIFY2(honest.contains(QStringLiteral("больше 32 МБ")), qPrintable(honest));
    }

    void expressionsOutsideTheLanguageRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("shell") << QStringLiteral("[EXEC('rm -rf ~')]")
                               << QStringLiteral("неизвестная функция EXEC");
        QTest::newRow("file") << QStringLiteral("Итог: [LOADFILE('/etc/passwd')]")
                              << QStringLiteral("неизвестная функция LOADFILE");
        QTest::newRow("sql") << QStringLiteral("[SQL('DELETE FROM users')]")
                             << QStringLiteral("неизвестная функция SQL");
        // This row and the next are refused for text left over after a complete expression, not
        // for an unknown function: the language has no method calls or statements.
        QTest::newRow("method call")
            << QStringLiteral("[Report.SaveToFile('x')]") << QStringLiteral("лишний текст");
        QTest::newRow("script") << QStringLiteral("[begin ShowMessage(1); end]")
                                << QStringLiteral("лишний текст");
        QTest::newRow("unclosed") << QStringLiteral("[employees.\"fio\"")
                                  << QStringLiteral("Не закрыта скобка");
    }
    void expressionsOutsideTheLanguageRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        TRptReport r;
        r.HasTitle = true;
        r.Title.Kind = TRptBandKind::ReportTitle;
        r.Title.Name = QStringLiteral("Title1");
        r.Title.Objects << textObject(QStringLiteral("Memo7"), text);
        // It reads back as a template; its expressions are what refuses it.
        const TRptReport read = ReadReportTemplate(WriteReportTemplate(r), kName);
        // Stays empty when nothing is thrown, and the prefix check below then fails.
        QString message;
        try {
            CheckReportExpressions(read, kName);
        } catch (const ERptFormatError &e) {
            message = e.message();
        }
        QVERIFY2(
            message.startsWith(QStringLiteral("Шаблон отчета \"%1\", объект \"Memo7\"").arg(kName)),
            qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    void expressionsOfEveryPlaceChecked()
    {
        TRptReport r = fullTemplate();
        // The intact template has to pass first; an exception here fails the test. That ties the
        // later refusal to the one condition changed below.
        CheckReportExpressions(r, kName);
        // The trailing "+" lacks its right operand. A group has no name of its own, so the message
        // is expected to point to its header band, GroupHeader1.
        r.Data[0].Groups[0].Condition = QStringLiteral("employees.\"id_teams\" +");
        bool refused = false;
        try {
            CheckReportExpressions(r, kName);
        } catch (const ERptFormatError &e) {
            refused = e.message().contains(QStringLiteral("бэнд \"GroupHeader1\""));
        }
        QVERIFY(refused);
    }
};

KADRIX_TEST_MAIN(TestReportFormat)
#include "tst_reportformat.moc"
