// Each command file's registration, called once by sfe_sim_ctl_register.
#ifndef SFE_SIM_CTL_PARTS_H
#define SFE_SIM_CTL_PARTS_H

void sfe_asic_ctl_register();
void sfe_card_ctl_register();
void sfe_fgid_ctl_register();
void sfe_fsdb_ctl_register();
void sfe_links_ctl_register();

#endif
