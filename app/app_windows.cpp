/*
 * Creates the main window, keeps it from deleting itself when closed, and makes it the parent of
 * the four start dialogs, storing each dialog in its global pointer.
 */
#include "app/app_windows.h"

#include "app/blank_fill_dialog.h"
#include "app/fill_data_dialog.h"
#include "app/load_offset_dialog.h"
#include "app/main_zeq.h"
#include "app/read_address_dialog.h"

TProgrammerZeq *CreateStartupWindows()
{
    auto *main = new TProgrammerZeq;
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    SetAddressForm = new TSetAddressForm(main);
    FormOfsAddr = new TFormOfsAddr(main);
    FormBlkDatST = new TFormBlkDatST(main);
    FilDataFrm = new TFilDataFrm(main);
    return main;
}
