#pragma once
// Who created and who last changed a record, and when: the fields "created", "id_creator",
// "changed" and "id_changer", each of which the dataset may lack. Called before a post.

class TKDataSet;
struct TUserData;

// In edit or insert state only: an empty "created" / "id_creator" gets now / the user's Id; a
// modified record gets "changed" := now and "id_changer" := the user's Id; an empty "changed" /
// "id_changer" is then filled the same way. Times are whole seconds.
void FillAuditFields(TKDataSet *dataSet, const TUserData &user);
