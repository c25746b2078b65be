/* Drives DecodeDemo.exe from outside, as a user would: finds the window
 * "Form1", checks where it stands and what the memo reads, presses the
 * button, types the picture's name into the open dialog and confirms it,
 * then waits for the memo to change and prints its text (UTF-8) on stdout.
 *   demo_probe PICTURE       the whole run; exit 0 when the memo changed
 *   demo_probe --close       closes the demo's window */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static HWND WaitForWindow(const char *className, const char *title, DWORD process, int seconds) {
    int i;
    for (i = 0; i < seconds * 10; ++i) {
        HWND w = NULL;
        while ((w = FindWindowExA(NULL, w, className, title)) != NULL) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (process == 0 || owner == process) return w;
        }
        Sleep(100);
    }
    return NULL;
}

static void MemoText(HWND memo, char *utf8, int size) {
    /* WM_GETTEXT itself: GetWindowText does not ask another process's control. */
    wchar_t wide[4096];
    DWORD_PTR got = 0;
    int n;
    wide[0] = 0;
    SendMessageTimeoutW(memo, WM_GETTEXT, 4096, (LPARAM)wide, SMTO_ABORTIFHUNG, 5000, &got);
    n = (int)got;
    n = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, size - 1, NULL, NULL);
    utf8[n > 0 ? n : 0] = '\0';
}

int main(int argc, char **argv) {
    HWND form, button, memo, dialog;
    DWORD process = 0;
    RECT r;
    char text[16384];
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: demo_probe PICTURE | --close\n");
        return 2;
    }
    form = WaitForWindow(NULL, "Form1", 0, 60);
    if (!form) {
        printf("FAILED: no window \"Form1\"\n");
        return 1;
    }
    if (strcmp(argv[1], "--close") == 0) {
        PostMessageA(form, WM_CLOSE, 0, 0);
        return 0;
    }
    GetWindowThreadProcessId(form, &process);
    GetWindowRect(form, &r);
    printf("window \"Form1\" at %ld,%ld, %ld x %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    /* The form is there before its controls: wait for them too. */
    button = memo = NULL;
    for (i = 0; i < 100 && (!button || !memo); ++i) {
        if (i > 0) Sleep(100);
        button = FindWindowExA(form, NULL, "Button", "open image and decode");
        memo = FindWindowExA(form, NULL, "Edit", NULL);
    }
    if (!button || !memo) {
        printf("FAILED: the form has no button \"open image and decode\" or no memo\n");
        return 1;
    }
    MemoText(memo, text, sizeof text);
    printf("memo before: %s\n", text);
    if (strcmp(text, "Memo1") != 0) {
        printf("FAILED: the memo does not read Memo1\n");
        return 1;
    }
    PostMessageA(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), (LPARAM)button);
    dialog = WaitForWindow("#32770", NULL, process, 60);
    if (!dialog) {
        printf("FAILED: the open dialog did not appear\n");
        return 1;
    }
    /* The dialog's file name box (cmb13, or edt1 in the older layout). */
    if (!SetDlgItemTextA(dialog, 0x47C, argv[1]) && !SetDlgItemTextA(dialog, 0x480, argv[1])) {
        printf("FAILED: the dialog has no file name box\n");
        return 1;
    }
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
    for (i = 0; i < 600; ++i) {
        Sleep(100);
        MemoText(memo, text, sizeof text);
        if (strcmp(text, "Memo1") != 0) break;
    }
    if (strcmp(text, "Memo1") == 0) {
        printf("FAILED: the memo did not change\n");
        return 1;
    }
    printf("memo after: %s\n", text);
    return 0;
}
