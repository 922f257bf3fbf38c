/* The shell's two faces, embedded at build time so that nothing is read
   from disk at run time. FONT_REGULAR and FONT_BOLD are the paths of the
   font files, given by the build. */
    .section .rodata
    .balign 16
    .global lark_font_regular
    .global lark_font_regular_end
lark_font_regular:
    .incbin FONT_REGULAR
lark_font_regular_end:

    .balign 16
    .global lark_font_bold
    .global lark_font_bold_end
lark_font_bold:
    .incbin FONT_BOLD
lark_font_bold_end:

    .section .note.GNU-stack,"",@progbits
