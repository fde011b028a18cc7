#pragma once
// The program's string table: every text the program itself shows, by number. The texts are
// UTF-8 here; what goes on the wire is converted to code page 932 where it is composed.

namespace pebble {

enum StringId : int {
    IDS_VERSION_MENU = 101,
    IDS_SOCKET_INIT_FAILED = 103,
    IDS_BITMAP_LOAD_ERROR = 104,
    IDS_CONFIRM_CLEAR = 105,
    IDS_ALL_CLEAR = 106,
    IDS_CONFIRM_DISCONNECT = 107,
    IDS_SOCKET_OPEN_FAILED = 108,
    IDS_LOAD_MENU = 111,
    IDS_SAVE_MENU = 112,
    IDS_FILE_FILTER = 113,
    IDS_IO_ERROR = 115,
    // What assistive technology says of the board, the log, the readout and the usage dialog.
    IDS_BOARD_NAME = 120,
    IDS_BOARD_DESCRIPTION = 121,
    IDS_CELL_NAME = 122, // column, row, contents
    IDS_CELL_EMPTY = 123,
    IDS_CELL_WHITE = 124,
    IDS_CELL_BLACK = 125,
    IDS_COLUMN_NAME = 126,
    IDS_ROW_NAME = 127,
    IDS_LOG_NAME = 128,
    IDS_LOG_DESCRIPTION = 129,
    IDS_POSITION_NAME = 130, // the readout's text
    IDS_POSITION_NONE = 131,
    IDS_USAGE_COLOR_PICTURE = 132,
    IDS_USAGE_CLEAR_PICTURE = 133,
    IDS_USAGE_CONNECT_PICTURE = 134,
    // What the usage dialog says each icon button does; the buttons' descriptions begin with it.
    IDS_USAGE_COLOR = 135,
    IDS_USAGE_CLEAR = 136,
    IDS_USAGE_CONNECT = 137,
    // The toolkit's own messages that this program can show.
    IDS_BAD_RANGE = 61714,       // "%1 から %2 までの整数を入力してください。"
    IDS_BAD_TEXT_LENGTH = 61716, // "%1 文字以内で入力してください。"
    IDS_NOT_AN_INTEGER = 61719,  // "正の整数を入力してください。"
    IDS_FILE_GENERIC = 61800,    // "%1 へのｱｸｾｽ中に不明なｴﾗｰが発生しました。"
    IDS_FILE_DISK_FULL = 61801,  // "%1 へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。"
};

// The text of a string, or "" for a number the table does not hold.
const char *LoadString(int id);

} // namespace pebble
