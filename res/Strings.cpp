/*
 * Maps each StringId number to its fixed UTF-8 text through one switch; each result is a string
 * literal, so the pointer stays valid for the whole program and needs no freeing.
 */
#include "Strings.h"

namespace pebble {

const char *LoadString(int id)
{
    switch (id) {
    case IDS_VERSION_MENU: return "Version info. (&A)...";
    case IDS_SOCKET_INIT_FAILED: return "Windows socket init failed.";
    case IDS_BITMAP_LOAD_ERROR: return "Bitmap load error";
    case IDS_CONFIRM_CLEAR: return "盤上の駒を全て消去しますか?";
    // Holds a printf-style %s slot, unlike the numbered %1 slots of the texts below, so it needs a
    // different kind of formatting.
    case IDS_ALL_CLEAR: return "%s>All clear!";
    case IDS_CONFIRM_DISCONNECT: return "通信を切断しますか?";
    case IDS_SOCKET_OPEN_FAILED: return "Cannot initialize socket.";
    case IDS_LOAD_MENU: return "Load...";
    case IDS_SAVE_MENU: return "Save as...";
    // Pairs of description and pattern separated by "|", with a trailing "|" ending the list.
    case IDS_FILE_FILTER: return "PebblecastFiles (*.pbl)|*.pbl|All Files (*.*)|*.*|";
    case IDS_IO_ERROR: return "I/O Error";
    case IDS_BOARD_NAME: return "盤";
    case IDS_BOARD_DESCRIPTION:
        // One literal split across lines; the pieces join at compile time into one text.
        return "左クリックで駒を配置し、右クリックで駒を消去します。矢印キーでマスを選び、スペースキーかEnterキーで"
               "選んだ色の駒を、Shift+"
               "スペースキーでもう一方の色の駒を配置し、DeleteキーかBackSpaceキーで駒を消去します。";
    case IDS_CELL_NAME: return "%1列 %2行 %3";
    case IDS_CELL_EMPTY: return "空";
    case IDS_CELL_WHITE: return "白";
    case IDS_CELL_BLACK: return "黒";
    case IDS_COLUMN_NAME: return "%1列";
    case IDS_ROW_NAME: return "%1行";
    case IDS_LOG_NAME: return "チャット";
    case IDS_LOG_DESCRIPTION: return "メッセージと盤の変更の記録です。";
    case IDS_POSITION_NAME: return "ポインタの位置: %1";
    case IDS_POSITION_NONE: return "なし";
    case IDS_USAGE_COLOR_PICTURE: return "マウスと白い駒の絵";
    case IDS_USAGE_CLEAR_PICTURE: return "拭き取る手の絵";
    case IDS_USAGE_CONNECT_PICTURE: return "ネットワークケーブルのつながったコンピュータの絵";
    case IDS_USAGE_COLOR: return "配置する駒の色を変更します。";
    case IDS_USAGE_CLEAR: return "盤上の駒を全て消去します。";
    case IDS_USAGE_CONNECT: return "ネットワークに接続します。";
    case IDS_BAD_RANGE: return "%1 から %2 までの整数を入力してください。";
    case IDS_BAD_TEXT_LENGTH: return "%1 文字以内で入力してください。";
    case IDS_NOT_AN_INTEGER: return "正の整数を入力してください。";
    case IDS_FILE_GENERIC: return "%1 へのｱｸｾｽ中に不明なｴﾗｰが発生しました。";
    case IDS_FILE_DISK_FULL: return "%1 へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。";
    // An unknown number gives an empty string, never null, so callers can use the result without a
    // null check.
    default: return "";
    }
}

} // namespace pebble
