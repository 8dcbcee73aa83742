/*
 * Draws one file's survey as an SVG picture of fixed size. StartFileMap gives every column an
 * equal share of the file's bytes. MapRecord is then called once per record in walk order: it sets
 * the record's kind bit in each column the record covers, and merges audio timestamps into the
 * column where the record starts. FinishFileMap runs once the walk is done and adds the damaged
 * stretches and any cut-off end. FileMapSvg only reads the finished map and appends the timestamp
 * chart, the record strip, the position axis and the legend, in that order.
 */
#include "tools/map.h"

#include <stdarg.h>
#include <stdio.h>

#include "flv/reader.h"
#include "tools/report.h"
#include "tools/text.h"

namespace {

// Each column is one pixel wide, starting at LEFT, and stands for fileSize / COLUMNS bytes of the
// file.
const uint32_t COLUMNS = 1000;
// A forward step of an audio timestamp this large (milliseconds) is a jump:
// audio records lie some tens of milliseconds apart.
const uint32_t TIMESTAMP_JUMP = 1000;
const uint32_t FINAL_SIZE_FIELD = 4;  // the previous-tag-size field after the last tag
const uint32_t SMALLEST_CUT_MARK = 3; // columns, so a cut-off end shows on any file

// The layout, in pixels.
const int LEFT = 90, RIGHT = 20;
const int CHART_TOP = 40, CHART_HEIGHT = 180;
const int STRIP_TOP = CHART_TOP + CHART_HEIGHT + 12;
const int LANE_HEIGHT = 14;
const int STRIP_HEIGHT = LANE_HEIGHT * RECORD_KINDS;
const int AXIS_TOP = STRIP_TOP + STRIP_HEIGHT + 14;
const int LEGEND_TOP = AXIS_TOP + 26, LEGEND_ROW = 20;
// WIDTH comes to 90 + 1000 + 20 = 1110 pixels. The height allows two legend rows because
// AppendLegend puts its nine entries five to a row.
const int WIDTH = LEFT + (int)COLUMNS + RIGHT, HEIGHT = LEGEND_TOP + 2 * LEGEND_ROW + 10;

const char *const laneColours[RECORD_KINDS] = {"#1f77b4", "#2ca02c", "#bcbd22", "#7f7f7f"};
const char DAMAGE_COLOUR[] = "#d62728";
const char CUT_COLOUR[] = "#9467bd";
const char TIMESTAMP_COLOUR[] = "#000000";
const char BACKWARDS_COLOUR[] = "#ff7f0e";
const char JUMP_COLOUR[] = "#17becf";
const char LANE_BACKGROUND[] = "#eeeeee";

// Scales a position in double arithmetic, so position * COLUMNS cannot overflow. In a
// 5,000,000-byte file, position 1,234,567 gives 246.9, which truncates to column 246. A position
// at or past the file's end, as from a record reaching beyond it, clamps to the last column. An
// empty file puts everything in column 0.
uint32_t ColumnOf(const FileMap *map, uint64_t position) {
    if (map->fileSize == 0)
        return 0;
    uint64_t column = (uint64_t)((double)position * COLUMNS / (double)map->fileSize);
    return column < COLUMNS ? (uint32_t)column : COLUMNS - 1;
}

// The columns [from, to) of the bytes [start, end), at least one.
void ColumnsOf(const FileMap *map, uint64_t start, uint64_t end, uint32_t *from, uint32_t *to) {
    *from = ColumnOf(map, start);
    *to = end > start ? ColumnOf(map, end - 1) + 1 : *from + 1;
}

// Compares each timestamp with the previous audio record's, whichever column that record fell in.
// The first audio record of a file flags nothing, because anyAudio is still false. The jump test
// adds in 64 bits so a timestamp near the 32-bit top cannot wrap: after 1000, a timestamp of 2000
// is a jump but 1999 is not. The first audio record in a column, and the first in the file, seeds
// its range outright, so the range never starts from a zeroed value.
void MarkAudioTimestamp(FileMap *map, MapColumn *column, uint32_t timestamp) {
    if (map->anyAudio && timestamp < map->previousAudio)
        column->backwards = 1;
    if (map->anyAudio && timestamp >= map->previousAudio + (uint64_t)TIMESTAMP_JUMP)
        column->jump = 1;
    if (!column->audio) {
        column->audio = 1;
        column->first = column->least = column->most = timestamp;
    }
    column->last = timestamp;
    column->least = timestamp < column->least ? timestamp : column->least;
    column->most = timestamp > column->most ? timestamp : column->most;
    map->least = !map->anyAudio || timestamp < map->least ? timestamp : map->least;
    map->most = !map->anyAudio || timestamp > map->most ? timestamp : map->most;
    map->previousAudio = timestamp;
    map->anyAudio = true;
}

// ---------------------------------------------------------------------------
// The SVG document.

void Append(std::string *svg, const char *format, ...) {
    // Measures the formatted length first, then formats straight into the string's tail. The
    // second pass needs its own copy of the arguments, because the first pass consumes them. One
    // extra byte is made for the terminating zero that vsnprintf writes, and the final resize
    // trims it. An empty or failed format appends nothing.
    va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        size_t at = svg->size();
        svg->resize(at + (size_t)length + 1);
        vsnprintf(&(*svg)[at], (size_t)length + 1, format, again);
        svg->resize(at + (size_t)length);
    }
    va_end(again);
}

// Runs of columns for which `marked` holds, as rectangles [top, top + height)
// in one path.
template <typename Marked>
void AppendRuns(std::string *svg, const FileMap *map, Marked marked, int top, int height, const char *colour,
                const char *extra) {
    std::string path;
    for (uint32_t column = 0; column < map->columns.size();) {
        if (!marked(map->columns[column])) {
            column++;
            continue;
        }
        // A run of marked columns becomes one rectangle. For example, columns 10 to 12 at top 40
        // and height 180 give M100 40h3v180h-3z, since x is LEFT + column. All runs share one path
        // element, and no element is added when nothing is marked.
        uint32_t end = column + 1;
        while (end < map->columns.size() && marked(map->columns[end]))
            end++;
        Append(&path, "M%d %dh%uv%dh-%uz", LEFT + (int)column, top, end - column, height, end - column);
        column = end;
    }
    if (!path.empty())
        Append(svg, "<path d=\"%s\" fill=\"%s\" shape-rendering=\"crispEdges\"%s/>\n", path.c_str(), colour, extra);
}

// Puts the largest audio timestamp at the chart's top and the smallest at its bottom. With least 0
// and most 10000, timestamp 2500 lands at 40 + 180 - 45 = 175. When all timestamps are equal, the
// line runs through the middle instead of dividing by a zero range.
double TimestampY(const FileMap *map, uint32_t timestamp) {
    if (map->most == map->least)
        return CHART_TOP + CHART_HEIGHT / 2.0;
    return CHART_TOP + CHART_HEIGHT - (double)(timestamp - map->least) * CHART_HEIGHT / (map->most - map->least);
}

// Through each column's first, least, most and last timestamps, so a
// column's whole range shows and the line goes on from where it ended.
void AppendTimestampLine(std::string *svg, const FileMap *map) {
    std::string path;
    for (uint32_t column = 0; column < map->columns.size(); column++) {
        const MapColumn *at = &map->columns[column];
        if (!at->audio)
            continue;
        // All four points of a column share its centre x, so they draw a vertical stroke through
        // the column's whole range. Columns with no audio are skipped, so the line runs straight
        // across them to the next audio column.
        double x = LEFT + column + 0.5;
        Append(&path, "%s%.1f %.1f", path.empty() ? "M" : "L", x, TimestampY(map, at->first));
        Append(&path, "L%.1f %.1fL%.1f %.1fL%.1f %.1f", x, TimestampY(map, at->least), x, TimestampY(map, at->most), x,
               TimestampY(map, at->last));
    }
    if (!path.empty())
        Append(svg, "<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1\"/>\n", path.c_str(),
               TIMESTAMP_COLOUR);
}

// Paints from bottom to top: the background, translucent damage, jumps, steps backwards, and
// finally the timestamp line so it stays visible over every band. The scale labels appear only
// when there is audio, because least and most mean nothing without it.
void AppendChart(std::string *svg, const FileMap *map) {
    Append(svg, "<rect x=\"%d\" y=\"%d\" width=\"%u\" height=\"%d\" fill=\"#ffffff\" stroke=\"#bbbbbb\"/>\n", LEFT,
           CHART_TOP, COLUMNS, CHART_HEIGHT);
    AppendRuns(
        svg, map, [](const MapColumn &c) { return c.damaged != 0; }, CHART_TOP, CHART_HEIGHT, DAMAGE_COLOUR,
        " fill-opacity=\"0.15\"");
    AppendRuns(
        svg, map, [](const MapColumn &c) { return c.jump != 0; }, CHART_TOP, CHART_HEIGHT, JUMP_COLOUR, "");
    AppendRuns(
        svg, map, [](const MapColumn &c) { return c.backwards != 0; }, CHART_TOP, CHART_HEIGHT, BACKWARDS_COLOUR, "");
    AppendTimestampLine(svg, map);
    Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">audio</text>\n", LEFT - 6,
           CHART_TOP + CHART_HEIGHT / 2 - 6);
    Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"end\">timestamps</text>\n", LEFT - 6,
           CHART_TOP + CHART_HEIGHT / 2 + 8);
    if (!map->anyAudio)
        return;
    Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"end\">%s</text>\n", LEFT - 6, CHART_TOP + 9,
           MillisecondsText(map->most).c_str());
    Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"end\">%s</text>\n", LEFT - 6,
           CHART_TOP + CHART_HEIGHT, MillisecondsText(map->least).c_str());
}

void AppendStrip(std::string *svg, const FileMap *map) {
    Append(svg, "<rect x=\"%d\" y=\"%d\" width=\"%u\" height=\"%d\" fill=\"%s\" shape-rendering=\"crispEdges\"/>\n",
           LEFT, STRIP_TOP, COLUMNS, STRIP_HEIGHT, LANE_BACKGROUND);
    for (uint32_t kind = 0; kind < RECORD_KINDS; kind++) {
        int top = STRIP_TOP + (int)kind * LANE_HEIGHT;
        // This is the same bit MapRecord sets for the kind, so each lane shows the columns holding
        // that kind of record.
        uint8_t bit = (uint8_t)(1u << kind);
        AppendRuns(
            svg, map, [bit](const MapColumn &c) { return (c.kinds & bit) != 0; }, top, LANE_HEIGHT, laneColours[kind],
            "");
        Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"end\">%s</text>\n", LEFT - 6,
               top + LANE_HEIGHT - 3, RecordKindName(kind));
    }
    // Damage and the cut-off end cover every lane at full strip height. The cut is drawn last, so
    // it shows wherever the two overlap.
    AppendRuns(
        svg, map, [](const MapColumn &c) { return c.damaged != 0; }, STRIP_TOP, STRIP_HEIGHT, DAMAGE_COLOUR, "");
    AppendRuns(
        svg, map, [](const MapColumn &c) { return c.cut != 0; }, STRIP_TOP, STRIP_HEIGHT, CUT_COLOUR, "");
    // Where the strip lies and what it stands for, for anyone who reads the
    // picture back: x = x0 + position * width / file size.
    Append(svg,
           "<rect id=\"strip\" x=\"%d\" y=\"%d\" width=\"%u\" height=\"%d\" fill=\"none\" stroke=\"#888888\" "
           "data-file-size=\"%llu\"/>\n",
           LEFT, STRIP_TOP, COLUMNS, STRIP_HEIGHT, (unsigned long long)map->fileSize);
}

// Places five labels at quarters of the width. The outer two are anchored inward so their text
// stays inside the chart's edges.
void AppendPositionAxis(std::string *svg, const FileMap *map) {
    static const int QUARTERS = 4;
    for (int quarter = 0; quarter <= QUARTERS; quarter++) {
        int x = LEFT + (int)COLUMNS * quarter / QUARTERS;
        const char *anchor = quarter == 0 ? "start" : quarter == QUARTERS ? "end" : "middle";
        Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"%s\">%s</text>\n", x, AXIS_TOP, anchor,
               SizeText(map->fileSize / QUARTERS * quarter).c_str());
    }
    Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"end\">file position</text>\n", LEFT - 6,
           AXIS_TOP);
}

void AppendLegend(std::string *svg) {
    struct Entry {
        const char *colour;
        const char *label;
    };
    const Entry entries[] = {
        {laneColours[RECORD_AUDIO], "audio records"},    {laneColours[RECORD_VIDEO], "video records"},
        {laneColours[RECORD_SCRIPT], "script records"},  {laneColours[RECORD_OTHER], "other records"},
        {DAMAGE_COLOUR, "damaged stretch, passed over"}, {CUT_COLOUR, "cut-off end"},
        {TIMESTAMP_COLOUR, "audio timestamps"},          {BACKWARDS_COLOUR, "timestamp goes backwards"},
        {JUMP_COLOUR, "timestamp jumps 1 s or more"},
    };
    // Each legend column is 200 pixels wide. The sixth entry, cut-off end, starts the second row
    // at x 90.
    const int perRow = 5, columnWidth = (int)COLUMNS / perRow;
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; i++) {
        int x = LEFT + (int)(i % perRow) * columnWidth, y = LEGEND_TOP + (int)(i / perRow) * LEGEND_ROW;
        Append(svg, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\"/>\n", x, y, entries[i].colour);
        Append(svg, "<text x=\"%d\" y=\"%d\" font-size=\"11\">%s</text>\n", x + 17, y + 10, entries[i].label);
    }
}

} // namespace

void StartFileEnd(FileEnd *end) {
    end->recordsEnd = FLV_FIRST_RECORD;
    end->lastRecord = FLV_FIRST_RECORD;
    end->recordCut = false;
    end->cutAt = 0;
}

// Called for every record in walk order, so recordsEnd and lastRecord always describe the latest
// record. A record's span includes its header overhead. Once recordCut is set it stays set, and
// cutAt follows the latest record that is not whole.
void NoteRecordEnd(FileEnd *end, const SurveyRecord *record) {
    end->recordsEnd = record->position + FLV_RECORD_OVERHEAD + record->size;
    end->lastRecord = record->position;
    if (!record->whole) {
        end->recordCut = true;
        end->cutAt = record->position;
    }
}

// Checks its reasons in order and sets *cutAt before each test, so the position is right whichever
// test answers. The order is: a record said not to be whole, then a last record reaching past the
// end, then stray bytes after the records.
bool FileIsCutOff(const FileEnd *end, const FileSurvey *survey, uint64_t *cutAt) {
    *cutAt = end->cutAt;
    if (end->recordCut)
        return true;
    *cutAt = end->lastRecord;
    if (end->recordsEnd > survey->fileSize)
        return true;
    // Bytes after a damaged stretch at the end are the stretch's.
    if (!survey->stretches.empty() && survey->stretches.back().end >= survey->fileSize)
        return false;
    // The bytes after the last record may only be nothing or the final size field. Records ending
    // at 1000 in a 1004-byte file are complete; in a 1010-byte file they are cut off at 1000.
    uint64_t after = survey->fileSize > end->recordsEnd ? survey->fileSize - end->recordsEnd : 0;
    *cutAt = end->recordsEnd;
    return after != 0 && after != FINAL_SIZE_FIELD;
}

// Must be called before any MapRecord. It zeroes every column and clears anyAudio, which the
// timestamp merging relies on.
void StartFileMap(FileMap *map, uint64_t fileSize) {
    map->fileSize = fileSize;
    map->columns.assign(COLUMNS, MapColumn());
    map->anyAudio = false;
    map->previousAudio = map->least = map->most = 0;
    map->records = 0;
    StartFileEnd(&map->end);
}

// A record's kind bit goes into every column its header and body cross. Its timestamp goes only
// into the column where it starts.
void MapRecord(FileMap *map, const SurveyRecord *record) {
    uint32_t from = 0, to = 0;
    ColumnsOf(map, record->position, record->position + FLV_RECORD_OVERHEAD + record->size, &from, &to);
    uint8_t bit = (uint8_t)(1u << RecordKindOf(record->type));
    for (uint32_t column = from; column < to; column++)
        map->columns[column].kinds |= bit;
    if (record->type == FLV_AUDIO_TAG)
        MarkAudioTimestamp(map, &map->columns[from], record->timestamp);
    NoteRecordEnd(&map->end, record);
    map->records++;
}

void FinishFileMap(FileMap *map, const FileSurvey *survey) {
    uint32_t from = 0, to = 0;
    for (const DamagedStretch &stretch : survey->stretches) {
        ColumnsOf(map, stretch.start, stretch.end, &from, &to);
        for (uint32_t column = from; column < to; column++)
            map->columns[column].damaged = 1;
    }
    uint64_t cutAt = 0;
    if (!FileIsCutOff(&map->end, survey, &cutAt))
        return;
    ColumnsOf(map, cutAt, map->fileSize, &from, &to);
    // A cut mark narrower than three columns is widened leftward from its end. A cut in column 998
    // marks columns 997 to 999, and one ending within the first three columns is marked from
    // column 0.
    if (to - from < SMALLEST_CUT_MARK)
        from = to > SMALLEST_CUT_MARK ? to - SMALLEST_CUT_MARK : 0;
    for (uint32_t column = from; column < to; column++)
        map->columns[column].cut = 1;
}

// Reads the map only, so FinishFileMap must come first for damage and the cut-off end to appear.
// XmlText escapes the title both in the title element and in the heading.
std::string FileMapSvg(const FileMap *map, const std::string &title) {
    std::string svg;
    Append(&svg,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
           "font-family=\"sans-serif\">\n",
           WIDTH, HEIGHT, WIDTH, HEIGHT);
    svg += "<title>" + XmlText(title) + "</title>\n";
    Append(&svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", WIDTH, HEIGHT);
    svg += "<text x=\"" + std::to_string(LEFT) + "\" y=\"24\" font-size=\"13\">" + XmlText(title) + " (" +
           SizeText(map->fileSize) + ", " + std::to_string(map->records) + " records)</text>\n";
    AppendChart(&svg, map);
    AppendStrip(&svg, map);
    AppendPositionAxis(&svg, map);
    AppendLegend(&svg);
    return svg + "</svg>\n";
}
