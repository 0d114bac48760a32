" SPDX-License-Identifier: MIT
" Printer model descriptions.
autocmd BufRead,BufNewFile *.kvz setfiletype kvz
